// The payment orders waiting to be paid, as the host's selection screen
// lists them: plain orders (CIG) and global orders (CIGT) not yet posted. A
// plain order whose lines belong to a global order is paid through that
// global order and listed only under it.
#pragma once
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace services {

struct OrderFilter {
  std::string supplier;  // the supplier's id (IDTERCERO); blank: every supplier
  std::string from, to;  // order dates, YYYY-MM-DD, both ends included; blank: open
  std::string bank;      // a bank code paying at least one line; blank: any
};

struct PendingOrder {
  std::string consecutive;  // CIG.CNSCIG or CIGT.CNSCIGT
  char kind = 'N';          // 'N' plain order, 'G' global order
  std::string supplier, supplier_name;
  double amount = 0;
  std::string date;  // YYYY-MM-DD
  int lines = 0;
  std::string bank;  // the bank code of the order's lines (the least, when they differ); blank without lines
};

// The orders not yet posted that pass the filter, by date then consecutive.
// Texts are UTF-8, as the database holds them.
db::Status pending_orders(db::Database& database, const OrderFilter& filter, std::vector<PendingOrder>* out);

// A date typed as YYYY-MM-DD that is a real day.
bool valid_date(const std::string& text);

}  // namespace services
