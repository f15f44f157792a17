// The cheque register from the command line: pending, reissue, void,
// cancel, cheques, chequebook. The work is done by services/ (cheque_register,
// delivery_journal); these commands parse, open the database and print.
#pragma once
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace cli {

struct RegisterOptions {
  std::string address;
  std::string selection;             // pending --selection FILE
  std::string movement;              // reissue, cancel
  std::string bank, account;         // void, cheques
  std::vector<std::string> numbers;  // void
  std::string reason;
  std::string from, to;  // cheques
  bool csv = false;
  long long next = 0;  // chequebook --next
  // Who changes the register, and the application whose right to run
  // TRV06 that needs (the settings `user` and `app`).
  std::string user, application;
};

// Declares pending, reissue, void, cancel, cheques and chequebook.
void add_register_commands(Commands& commands, RegisterOptions& o);

}  // namespace cli
