// A table of the host as the procedure sees it: a row buffer (owned by the
// host context of the thread) and the operations on it.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace host {

class TableAccess {
 public:
  TableAccess(const db::TableDef& def, void* row) : def_(def), row_(row) {}
  const db::TableDef& def() const { return def_; }
  const std::string& name() const { return def_.name; }
  void attach(db::Database* database) { db_ = database; }
  // Where a line goes for each column whose text a row read holds
  // characters Windows-1252 cannot hold, once per run and column (the host
  // context's summary lines).
  void report_to(std::vector<std::string>* lines, std::set<std::string>* told) {
    lines_ = lines;
    told_ = told;
  }

  // Clears the row buffer: texts empty, numbers 0.
  void clear() {
    db::Database::clear_row(def_, row_);
    misfits_.clear();
  }
  // Fetches the row of the key set in the row buffer: true when found.
  bool fetch() { return get() == 0; }
  // Gets the row of the key set in the row buffer; the error code (0 found,
  // db::kNotFound not found, or the driver's code).
  int get();
  // Runs one statement on the table; rows are then read with next().
  // The error code, 0 when the statement ran.
  int sql(std::string_view statement);
  // Reads the next row of the statement into the row buffer: false at the end.
  bool next();
  // Fills *row with the k-th row of the statement after the current one,
  // leaving the reading where it is: false when there is none.
  bool peek(size_t k, void* row) const { return cursor_.peek(k, row); }
  // On a database server: the fetch of the key in *row (a buffer of this
  // table's rows) will come, and its answer travels with the next statement
  // that waits. True when the database sends ahead at all.
  void prefetch(const void* row) {
    if (db_) db_->prefetch(def_, row);
  }
  bool sends_ahead() const { return db_ && db_->sends_ahead(); }
  // The same for a statement that sql() will run with the same text.
  void prefetch_sql(std::string_view statement) {
    if (db_) db_->prefetch_query(statement);
  }
  // Adds the row buffer as a new row.
  int add();
  // Writes the row buffer back over the row last fetched or read.
  int put();
  // Writes only these columns of the row buffer back, to the row of the key
  // it holds: what another program changed in the other columns since the
  // row was read stays as it changed it.
  int put(const std::vector<std::string>& columns);
  // The same, only while the row still holds in the columns `same` what it
  // held when last fetched or read (trailing blanks aside): a row another
  // program changed there meanwhile is left as it is, and that is no error.
  int put(const std::vector<std::string>& columns, const std::vector<std::string>& same);

  // The value as stored of a column of the row last fetched or read that
  // did not fit its field (a text longer than the field, a date that is no
  // day), or null when it fitted: a lookup by a cut field would search for
  // another value.
  const std::string* misfit(std::string_view column) const;

  int error_code() const { return last_.code; }
  const std::string& error_message() const { return last_.message; }
  // The last error's message as the run's text (Windows-1252, no trailing blanks).
  std::string error_text() const { return last_.text(); }

 private:
  int done(db::Status st);
  void tell_unheld();

  const db::TableDef& def_;
  void* row_;
  db::Database* db_ = nullptr;
  db::Cursor cursor_;
  std::string key_row_;  // the key of the row last fetched or read, as a row image
  db::Misfits misfits_;  // its values that did not fit their fields
  std::vector<std::string>* lines_ = nullptr;
  std::set<std::string>* told_ = nullptr;
  db::Status last_;
};

}  // namespace host
