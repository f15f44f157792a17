// Data of a batch for the benchmarks: a company paying its suppliers by
// cheque, N plain payment orders of M invoice lines each, and the selection
// of all of them.
#pragma once
#include <vector>

#include "host/globals.h"
#include "platform/db/db.h"

namespace batch_data {

struct Batch {
  int orders = 1000;
  int lines = 3;  // lines (invoices) per order
  int suppliers = 100;
};

// Writes the site and the orders into a host database that holds the
// schema; `selection` receives one "CIG" entry per order, in order.
db::Status generate(db::Database& database, const Batch& batch, std::vector<host::QGCIG_t>* selection);
db::Status generate(db::Database& database, const Batch& batch, host::Selection* selection);

}  // namespace batch_data
