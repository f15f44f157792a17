/*
 * Moves rows between one table's row buffer and the database, and remembers what was read so that
 * a later write finds the same row. A read, by get() or by sql() followed by next(), fills the
 * buffer, reports unheld characters and saves the whole buffer as an image in key_row_. Two forms
 * of put() take the key from that image and are refused before a first successful read; the one
 * given only a column list takes it from the buffer. Statement results pass through done(), which
 * keeps the status for the error accessors.
 */
#include "host/table.h"

#include "platform/text/cp1252.h"

namespace host {

int TableAccess::done(db::Status st) {
  last_ = std::move(st);
  // A failure whose driver code is 0 becomes -1, so that 0 means success and nothing else.
  return last_.ok ? 0 : (last_.code ? last_.code : -1);
}

void TableAccess::tell_unheld() {
  if (!lines_ || !told_) return;
  for (const auto& m : misfits_) {
    if (!m.unheld) continue;
    const std::string field = def_.name + "." + m.column;
    // The set remembers TABLE.COLUMN, so a second row with the same trouble in the same column
    // adds no line.
    if (!told_->insert(field).second) continue;
    std::string row;  // the row, by the first column of its key
    if (!def_.key.empty())
      if (const db::Column* c = def_.find(def_.key[0])) row = " " + db::Database::value_of(*c, row_).text;
    lines_->push_back(def_.name + row + ": " + field +
                      " holds characters Windows-1252 cannot hold; it is printed as \"" + text::to_utf8(m.stored) +
                      "\"");
  }
}

// The pointer leads into misfits_, so it holds only until the next read or clear().
const std::string* TableAccess::misfit(std::string_view column) const {
  for (const auto& c : misfits_)
    if (text::same_upper(c.column, column)) return &c.stored;
  return nullptr;
}

int TableAccess::get() {
  if (!db_) return done(db::Status::Error(db::kRefused, "table " + def_.name + " is not open"));
  bool found = false;
  db::Status st = db_->fetch(def_, row_, &found, &misfits_);
  tell_unheld();
  // A lookup that finds nothing leaves the image of the row read before.
  if (found) key_row_.assign(static_cast<const char*>(row_), def_.row_size);
  return done(st);
}

int TableAccess::sql(std::string_view statement) {
  if (!db_) return done(db::Status::Error(db::kRefused, "table " + def_.name + " is not open"));
  return done(db_->query(def_, statement, &cursor_));
}

bool TableAccess::next() {
  if (!cursor_.next(row_)) {
    cursor_ = db::Cursor();  // the row buffer keeps the last row read, and misfits_ its misfits
    return false;
  }
  misfits_ = cursor_.misfits();
  // Comes after the misfits are taken over, since it reads them together with the new row in the
  // buffer.
  tell_unheld();
  key_row_.assign(static_cast<const char*>(row_), def_.row_size);
  return true;
}

int TableAccess::add() {
  if (!db_) return done(db::Status::Error(db::kRefused, "table " + def_.name + " is not open"));
  return done(db_->insert(def_, row_));
}

int TableAccess::put() {
  if (!db_) return done(db::Status::Error(db::kRefused, "table " + def_.name + " is not open"));
  if (key_row_.size() != def_.row_size)
    return done(db::Status::Error(db::kRefused, "no current row of table " + def_.name + " to write back"));
  // The new values come from the buffer and the key from the image, so the row is found by the key
  // it had when read.
  return done(db_->update(def_, row_, key_row_.data()));
}

int TableAccess::put(const std::vector<std::string>& columns) {
  if (!db_) return done(db::Status::Error(db::kRefused, "table " + def_.name + " is not open"));
  return done(db_->update_columns(def_, columns, row_));
}

int TableAccess::put(const std::vector<std::string>& columns, const std::vector<std::string>& same) {
  if (!db_) return done(db::Status::Error(db::kRefused, "table " + def_.name + " is not open"));
  if (key_row_.size() != def_.row_size)
    return done(db::Status::Error(db::kRefused, "no current row of table " + def_.name + " to write back"));
  // Each value is pushed before its placeholder is written, so values.size() is its number. With
  // columns {VALOR}, key CNSMBC and same {N_CHEQUE}, on a backend that writes $n: UPDATE MBC SET
  // VALOR = $1 WHERE CNSMBC = $2 AND COALESCE(rtrim(N_CHEQUE), '') = rtrim($3).
  const auto ph = [this](size_t n) { return db_->backend().placeholder(static_cast<int>(n)); };
  std::string sql = "UPDATE " + def_.name + " SET ";
  std::vector<db::Param> values;
  auto column = [this](const std::string& name) { return def_.find(name); };
  for (const auto& name : columns) {
    const db::Column* c = column(name);
    if (!c) return done(db::Status::Error(db::kRefused, "table " + def_.name + " has no column " + name));
    values.push_back(db::Database::value_of(*c, row_));
    sql += (values.size() > 1 ? ", " : "") + c->name + " = " + ph(values.size());
  }
  const char* joint = " WHERE ";
  for (const auto& name : def_.key) {
    values.push_back(db::Database::value_of(*column(name), key_row_.data()));
    sql += joint + name + " = " + ph(values.size());
    joint = " AND ";
  }
  // A column added to the table after some rows were written holds no value
  // there: as a blank, as the row buffer read it.
  for (const auto& name : same) {
    const db::Column* c = column(name);
    if (!c) return done(db::Status::Error(db::kRefused, "table " + def_.name + " has no column " + name));
    values.push_back(db::Database::value_of(*c, key_row_.data()));
    sql += " AND COALESCE(rtrim(" + c->name + "), '') = rtrim(" + ph(values.size()) + ")";
  }
  return done(db_->execute(sql, values));
}

}  // namespace host
