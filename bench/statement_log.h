// The statement stream of a run: a database backend that passes every call
// on to the real one and writes what reached the database (statement texts
// with their bound values, transaction ends, savepoints) into a log, and a
// reader of that log for a replay.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace statement_log {

// What one record of the log is.
enum class Kind : char {
  Execute = 'E',  // a statement of the host layer, values bound
  Query = 'Q',    // a read-only statement of the procedure, values in its text
  Outside = 'O',  // a write outside the open transaction, on a connection of its own
  Begin = 'B',    // sql: the lock wait in ms
  Commit = 'C',
  Rollback = 'R',
  Savepoint = 'S',  // sql: the whole savepoint statement
  Wait = 'W',       // the run waited here for answers of statements sent ahead
};

struct Record {
  Kind kind = Kind::Execute;
  std::string sql;
  std::vector<db::Param> params;
  bool rows = false;  // the run waited for the statement's answer
};

// Wraps `backend`; records go to `out` (kept open by the caller).
std::unique_ptr<db::Backend> recording(std::unique_ptr<db::Backend> backend, std::FILE* out);

// Reads the next record; false at the end (or on a damaged log, with *error set).
bool read(std::FILE* in, Record* r, std::string* error);

}  // namespace statement_log
