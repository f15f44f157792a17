// Administration of the host database from the command line: rights
// (grant, grant --list, revoke) and system variables (var set, get, list).
#pragma once
#include <string>

#include "cli/command_line.h"
#include "platform/db/db.h"

namespace cli {

struct AdminOptions {
  std::string address;
  std::string user, application, process;
  bool list = false;
  std::string name, value;
  // Who acts (the setting `user`), and for var set the application whose
  // right to run TRV06 that needs (the setting `app`).
  std::string acting_user, acting_application;
};

// Declares grant, revoke and var with their subcommands.
void add_admin_commands(Commands& commands, AdminOptions& o);

// The host program's own system variables, created with the database.
bool init_host_variables(db::Database& database, std::string* error);
// The demo lets its runs be made as its own user, and grants the right to
// the login running it.
bool open_demo(db::Database& database, std::string* error);

}  // namespace cli
