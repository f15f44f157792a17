#include "host/table.h"

#include "platform/text/cp1252.h"

namespace host {

int TableAccess::done(db::Status st) {
  last_ = std::move(st);
  return last_.ok ? 0 : (last_.code ? last_.code : -1);
}

const std::string* TableAccess::misfit(std::string_view column) const {
  for (const auto& c : misfits_)
    if (text::same_upper(c.column, column)) return &c.stored;
  return nullptr;
}

int TableAccess::get() {
  if (!db_) return done(db::Status::Error(db::kRefused, "table " + def_.name + " is not open"));
  bool found = false;
  db::Status st = db_->fetch(def_, row_, &found, &misfits_);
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
  return done(db_->update(def_, row_, key_row_.data()));
}

}  // namespace host
