// The issued bank movements (cheques already posted) that a clerk can
// reprint, as the selection screen lists them. Texts are UTF-8.
#pragma once
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace services {

struct IssuedMovement {
  std::string consecutive;
  std::string bank, account, cheque;
  double amount = 0;
  std::string date;
  std::string payee;     // the other beneficiary when there is one, else the supplier
  bool printed = false;  // its current number reached paper (the delivery journal); false when cancelled
  bool cancelled = false;
};

// Every movement, in consecutive order.
bool issued_movements(db::Database& database, std::vector<IssuedMovement>* out, std::string* error);

}  // namespace services
