// The process error log RRU as the host writes it: one row per failure of
// an entry (or warning), whose outcome is always told, never dropped.
#pragma once
#include <string>
#include <string_view>

#include "host/context.h"
#include "host/run_events.h"

namespace host {

// Adds one row to the error log of the thread's context. The outcome goes to
// the run's events once it is known (a row written outside the open
// transaction may be applied only when the transaction ends); a row that
// could not be written because the database is lost marks the context so.
// Returns the status of the write as far as it is known now.
db::Status log_row(Context& ctx, std::string_view message_cp1252, RowKind kind = RowKind::Error);

// Tries to write the error log inside a transaction that is rolled back:
// empty when the database takes writes, else what stops it (UTF-8).
std::string check_writable(db::Database& database);

}  // namespace host
