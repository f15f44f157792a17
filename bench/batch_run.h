// One batch run as the benchmarks make it: PROCESAR_LOTE over the selection
// in G, posting on, the user seeing nothing; with `pages` the report is open
// and every page is rendered and kept for printing, as in a real run.
#pragma once
#include <cstddef>

#include "host/globals.h"
#include "platform/db/db.h"

namespace batch_run {

struct Result {
  double seconds = 0;  // PROCESAR_LOTE alone
  size_t printed = 0;  // entries of QUEEMAIL: orders printed
  size_t pages = 0;    // entries of QPREVIEW
};

Result run(db::Database& database, host::Globals& G, bool pages);

}  // namespace batch_run
