/*
 * Moves table rows between the host's raw structs and SQL, with a Backend supplying the dialect
 * and running the statements. A TableDef gives each column's type, size and offset; value_of reads
 * a column out of a row for binding, and set_value, driven by Cursor, writes a result value back
 * into one. Statements are built from the definition once, kept by sql_of, and numbered so that
 * their placeholders follow the order in which the write methods fill fields_. Between begin and
 * commit or rollback, a write to a table not listed at begin is kept apart from the transaction:
 * the backend runs it outside, or it waits in pending_ until the transaction ends. The prefetch
 * methods build the same statement and parameters as the reads they run ahead of.
 */
#include "platform/db/db.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/cp1252.h"
#include "platform/text/fields.h"

namespace db {

namespace {
// Raises only a to z; bytes above ASCII stay as they are. The catalog lookups raise the name they
// are asked for and not the stored ones, so the catalog has to hold its names in upper case.
std::string upper_name(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}
}  // namespace

bool Catalog::has_table(std::string_view table) const { return columns.count(upper_name(table)) > 0; }

bool Catalog::has_column(std::string_view table, std::string_view column) const {
  auto it = columns.find(upper_name(table));
  return it != columns.end() && it->second.count(upper_name(column)) > 0;
}

bool Catalog::has_index(std::string_view index) const { return indexes.count(upper_name(index)) > 0; }

// A unique key made of some of the given columns is enough: a key on A alone also keeps A, B
// unique. The reverse does not hold, so a key on A, B, C does not answer for A, B.
bool Catalog::keeps_unique(std::string_view table, const std::vector<std::string>& columns) const {
  auto it = unique_keys.find(upper_name(table));
  if (it == unique_keys.end()) return false;
  // std::includes needs both ranges sorted, which a set gives whatever order the caller lists the
  // columns in. An empty key is skipped below because it would count as included in anything.
  std::set<std::string> given;
  for (const auto& c : columns) given.insert(upper_name(c));
  for (const auto& key : it->second)
    if (!key.empty() && std::includes(given.begin(), given.end(), key.begin(), key.end())) return true;
  return false;
}

// Ignores ASCII case. The result points into the definition's own column list, so it lasts only
// while that list is unchanged.
const Column* TableDef::find(std::string_view column) const {
  for (const auto& c : columns)
    if (c.name.size() == column.size() && strncasecmp(c.name.data(), column.data(), column.size()) == 0) return &c;
  return nullptr;
}

namespace {

bool is_text(Type t) { return t == Type::Text || t == Type::Fixed; }

// The key's condition, its placeholders numbered from `first`; its values
// are bound by key_params.
std::string where_key(const TableDef& def, const Backend& b, int first) {
  // For a key of A, B and first = 3 the result is " WHERE A = p3 AND B = p4", with pN as the
  // backend writes placeholder N. An empty key gives an empty string, so a statement that must
  // touch one row needs a key check before it.
  std::string sql;
  int n = first;
  for (const auto& k : def.key) {
    // Every key name must also be a column of the definition; the result is used without a null
    // check, here and in key_params.
    const Column* c = def.find(k);
    sql += (n == first ? " WHERE " : " AND ") + c->name + " = " + b.placeholder(n);
    ++n;
  }
  return sql;
}

// Appends in the order of def.key, the order where_key numbers them. The parameters point into the
// row, which must stay in place until they are used.
void key_params(const TableDef& def, const void* row, std::vector<Param>* params) {
  for (const auto& k : def.key) params->push_back(Param::field(*def.find(k), row));
}

// Statements of the procedure must be reads: they start with SELECT.
bool starts_with_select(std::string_view sql) {
  sql = text::ltrim(sql);
  while (!sql.empty() && (sql.front() == '\n' || sql.front() == '\t' || sql.front() == '\r')) sql.remove_prefix(1);
  // The seventh character must be a separator, so a word such as SELECTED does not pass; the size
  // test keeps sql[6] in range and refuses a bare SELECT.
  return sql.size() > 6 && strncasecmp(sql.data(), "SELECT", 6) == 0 &&
         (sql[6] == ' ' || sql[6] == '\t' || sql[6] == '\n' || sql[6] == '*');
}

}  // namespace

// A field parameter holds only its column and row; this reads the row now and returns a parameter
// that no longer depends on it. Other parameters come back unchanged.
Param Param::value() const { return column ? Database::value_of(*column, row) : *this; }

// Wraps the fields as parameters that still point at their rows, so the rows must hold their
// values until execute returns.
Status Backend::execute_fields(const std::string& sql, const std::vector<Field>& fields) {
  std::vector<Param> params;
  params.reserve(fields.size());
  for (const Field& f : fields) params.push_back(Param::field(*f.column, f.row));
  return execute(sql, params, nullptr);
}

// Uses the first result row only. With no row the status is still OK and found stays false; row is
// then untouched.
Status Backend::fetch_row(const std::string& sql, const std::vector<Param>& params, const TableDef& def, void* row,
                          bool* found, Misfits* misfits) {
  *found = false;
  ResultSet rs;
  Status st = execute(sql, params, &rs);
  if (!st.ok || rs.rows.empty()) return st;
  // The parameters may point into the same row that receives the result, as they do from fetch.
  // The row may be overwritten only here, once the statement has run.
  Cursor cur(&def, std::move(rs));
  cur.next(row);
  if (misfits) *misfits = cur.misfits();
  *found = true;
  return st;
}

// Cuts trailing blanks just as value_of does, so a text bound this way matches one bound from a
// row.
Param Param::host_text(std::string_view cp1252) {
  Param p;
  p.type = Type::Text;
  p.text = text::to_utf8(text::rtrim(cp1252));
  return p;
}

// The way back from a result value: UTF-8 to the host's code page, trailing blanks cut, and NULL
// as an empty text.
std::string host_text(const std::optional<std::string>& value) {
  return std::string(text::rtrim(text::from_utf8(value.value_or(""))));
}

// Numbers and dates are copied out with memcpy because a column's offset in the row need not be
// aligned for its type.
Param Database::value_of(const Column& c, const void* row) {
  const char* p = static_cast<const char*>(row) + c.offset;
  Param v;
  v.type = c.type;
  switch (c.type) {
    // strnlen stops at the column's size, so a text that fills its field without a NUL is not read
    // past its end.
    case Type::Text:
      // Trailing blanks never count in a text: they are not bound, so a
      // value compares equal on every backend whatever blanks it carries.
      v.text = text::to_utf8(text::rtrim(std::string_view(p, ::strnlen(p, c.size))));
      break;
    // A fixed text has no terminator: its full width is taken, then the padding blanks are cut.
    case Type::Fixed:
      v.text = text::to_utf8(text::rtrim(std::string_view(p, c.size)));
      break;
    case Type::Real:
      std::memcpy(&v.real, p, sizeof(double));
      break;
    case Type::Date: {
      int32_t d;
      std::memcpy(&d, p, 4);
      v.text = text::date_to_iso(d);
      break;
    }
    case Type::DateTime: {
      text::DateTime dt;
      std::memcpy(&dt, p, sizeof dt);
      v.text = text::date_to_iso(dt.date);
      // Midnight is bound as the date alone, and set_value reads a missing time as 0, so the value
      // survives the round trip. Without a date the time is dropped.
      if (!v.text.empty() && dt.time > 0) v.text += " " + text::time_to_text(dt.time);
      break;
    }
    case Type::Long: {
      int32_t i;
      std::memcpy(&i, p, 4);
      v.integer = i;
      break;
    }
    case Type::Short: {
      int16_t i;
      std::memcpy(&i, p, 2);
      v.integer = i;
      break;
    }
    case Type::Byte:
      // Read as unsigned, so the byte 0xFF is bound as 255 and not as -1.
      v.integer = static_cast<unsigned char>(*p);
      break;
  }
  return v;
}

// Writes what fits and returns false when something was lost: characters with no place in the code
// page, a text cut short, or a text that is no date. NULL is taken as an empty text. Number
// columns always return true.
bool Database::set_value(const Column& c, void* row, const std::optional<std::string>& v) {
  char* p = static_cast<char*>(row) + c.offset;
  const std::string empty;
  const std::string& s = v ? *v : empty;
  switch (c.type) {
    case Type::Text: {
      // A text in plain ASCII is already the host's: it is taken as it is.
      bool lossy = false;
      // Declared outside the conversion because t becomes a view into it and is used to the end of
      // the case.
      std::string converted;
      std::string_view t = s;
      if (!text::is_ascii(s)) t = converted = text::from_utf8(s, &lossy);
      // The host's text ends at its first NUL, so whatever follows one is left out of the fit test
      // too.
      size_t z = t.find('\0');
      if (z != std::string::npos) t = t.substr(0, z);
      // One byte is kept for the terminator: a column of size 11 holds 10 characters. The size
      // must be at least 1, or the subtraction would wrap.
      size_t n = t.size() < c.size - 1 ? t.size() : c.size - 1;
      std::memcpy(p, t.data(), n);
      std::memset(p + n, 0, c.size - n);
      // Blanks cut off the end are no loss: "AB   " in a column of size 3 is stored as "AB" and
      // fits, while "ABC" does not.
      return !lossy && text::rtrim(t).size() <= c.size - 1;
    }
    case Type::Fixed: {
      bool lossy = false;
      std::string converted;
      std::string_view t = s;
      if (!text::is_ascii(s)) t = converted = text::from_utf8(s, &lossy);
      size_t n = t.size() < c.size ? t.size() : c.size;
      std::memcpy(p, t.data(), n);
      // Padded with blanks to the full width and given no NUL, so all c.size bytes can hold
      // characters.
      std::memset(p + n, ' ', c.size - n);
      return !lossy && text::rtrim(t).size() <= c.size;
    }
    case Type::Real: {
      double d = s.empty() ? 0 : std::strtod(s.c_str(), nullptr);
      std::memcpy(p, &d, sizeof d);
      break;
    }
    case Type::Date: {
      int32_t d = text::date_from_iso(s);
      std::memcpy(p, &d, 4);
      return text::iso_is_date(s);
    }
    case Type::DateTime: {
      text::DateTime dt;
      dt.date = text::date_from_iso(s);
      // The date takes 10 characters and a separator the next, so the time starts at index 11, as
      // in "2024-01-15 10:30:00". A text of 11 characters or fewer has no time and gets 0.
      dt.time = s.size() > 11 ? text::time_from_text(std::string_view(s).substr(11)) : 0;
      std::memcpy(p, &dt, sizeof dt);
      return text::iso_is_date(s);
    }
    case Type::Long: {
      int32_t i = static_cast<int32_t>(std::strtoll(s.c_str(), nullptr, 10));
      std::memcpy(p, &i, 4);
      break;
    }
    case Type::Short: {
      int16_t i = static_cast<int16_t>(std::strtol(s.c_str(), nullptr, 10));
      std::memcpy(p, &i, 2);
      break;
    }
    case Type::Byte:
      *p = static_cast<char>(std::strtol(s.c_str(), nullptr, 10));
      break;
  }
  return true;
}

// Touches only the bytes of the declared columns; anything else in the struct keeps its content.
void Database::clear_row(const TableDef& def, void* row) {
  for (const auto& c : def.columns) {
    char* p = static_cast<char*>(row) + c.offset;
    if (c.type == Type::Fixed)
      std::memset(p, ' ', c.size);
    else
      std::memset(p, 0, c.size);  // empty text, 0, 0.0, no date
  }
}

// Keeps the whole converted text, not the part that fitted the row, so the caller can see what was
// cut.
Misfit misfit_of(const std::string& column, std::string_view utf8) {
  bool lossy = false;
  std::string stored(text::rtrim(text::from_utf8(utf8, &lossy)));
  return {column, std::move(stored), lossy};
}

// Matches result columns to table columns by name, once for all rows, so their order in the SELECT
// is free. A name the table lacks maps to null and is skipped. The names are read from rs_ because
// rs has already been moved from. The definition must outlive the cursor.
Cursor::Cursor(const TableDef* def, ResultSet rs) : def_(def), rs_(std::move(rs)) {
  for (const auto& n : rs_.names) map_.push_back(def_->find(n));
}

bool Cursor::next(void* row) {
  if (!def_ || pos_ >= rs_.rows.size()) return false;
  // Clearing first gives columns absent from the result their empty value instead of what the row
  // held before. At the end of the rows the method returns earlier, leaving row and misfits as
  // they were.
  Database::clear_row(*def_, row);
  misfits_.clear();
  const auto& r = rs_.rows[pos_++];
  for (size_t i = 0; i < r.size() && i < map_.size(); ++i)
    if (map_[i] && !Database::set_value(*map_[i], row, r[i])) misfits_.push_back(misfit_of(map_[i]->name, *r[i]));
  return true;
}

// k counts from the row next would return, so 0 is that row. The position does not move and
// misfits are not recorded.
bool Cursor::peek(size_t k, void* row) const {
  if (!def_ || pos_ + k >= rs_.rows.size()) return false;
  Database::clear_row(*def_, row);
  const auto& r = rs_.rows[pos_ + k];
  for (size_t i = 0; i < r.size() && i < map_.size(); ++i)
    if (map_[i]) Database::set_value(*map_[i], row, r[i]);
  return true;
}

Database::Database(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Database::~Database() {
  // Going through rollback also applies the writes waiting in pending_, which would otherwise
  // vanish with the object.
  if (in_tx_) rollback();
}

// The default lets add_column extend a table that already has rows in spite of NOT NULL. Dates
// default to an empty text because value_of binds them as text.
std::string Database::column_sql(const Column& c) const {
  return c.name + " " + backend_->column_type(c.type) + " NOT NULL DEFAULT " +
         (is_text(c.type) || c.type == Type::Date || c.type == Type::DateTime ? "''" : "0");
}

// A table that already exists is left as it is, without gaining new columns; its indexes are still
// created where missing. The first failure stops the rest and is returned.
Status Database::create(const TableDef& def) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + def.name + " (";
  bool first = true;
  if (def.auto_id) {
    sql += backend_->auto_id_column();
    first = false;
  }
  for (const auto& c : def.columns) {
    if (!first) sql += ", ";
    first = false;
    sql += column_sql(c);
  }
  if (!def.key.empty()) {
    sql += ", PRIMARY KEY (";
    for (size_t i = 0; i < def.key.size(); ++i) sql += (i ? ", " : "") + def.key[i];
    sql += ")";
  }
  sql += ")";
  Status st = backend_->execute(sql, {}, nullptr);
  for (const Index& index : def.indexes) {
    if (!st.ok) break;
    st = create_index(def, index);
  }
  return st;
}

Status Database::add_column(const TableDef& def, const Column& column) {
  return backend_->execute("ALTER TABLE " + def.name + " ADD COLUMN " + column_sql(column), {}, nullptr);
}

namespace {
std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
  return s;
}
}  // namespace

// The parts and the where condition go into the statement as written. An index already there under
// this name is kept, even if it was made differently.
Status Database::create_index(const TableDef& def, const Index& index) {
  std::string sql = std::string(index.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " IF NOT EXISTS " +
                    index.name + " ON " + def.name + " (" + joined(index.parts) + ")";
  if (!index.where.empty()) sql += " WHERE " + index.where;
  return backend_->execute(sql, {}, nullptr);
}

// Groups by the index's own parts under its own condition, so it finds the rows that would stop a
// unique index from being made. With parts BANK, NUM and the single label "bank", a result of 01,
// 55, 2 reads "bank 01, NUM 55: 2 rows".
Status Database::duplicates(const TableDef& def, const Index& index, std::vector<std::string>* found) {
  found->clear();
  const std::string parts = joined(index.parts);
  std::string sql = "SELECT " + parts + ", COUNT(*) FROM " + def.name;
  if (!index.where.empty()) sql += " WHERE " + index.where;
  sql += " GROUP BY " + parts + " HAVING COUNT(*) > 1 ORDER BY " + parts;
  ResultSet rs;
  Status st = backend_->execute(sql, {}, &rs);
  if (!st.ok) return st;
  for (const auto& row : rs.rows) {
    std::string t;
    for (size_t i = 0; i < index.parts.size() && i < row.size(); ++i)
      t += (i ? ", " : "") + (i < index.labels.size() ? index.labels[i] : index.parts[i]) + " " + row[i].value_or("");
    // COUNT(*) is selected last, so it is the row's last value.
    t += ": " + row.back().value_or("?") + " rows";
    found->push_back(std::move(t));
  }
  return st;
}

// Statements are kept under the address of the definition. A definition must therefore stay in
// place and unchanged once used, or old statements would be run for it.
Database::TableSql& Database::sql_of(const TableDef& def) {
  auto it = sql_.find(&def);
  if (it != sql_.end()) return it->second;
  TableSql t;
  t.fetch = "SELECT * FROM " + def.name + where_key(def, *backend_, 1);
  std::string cols, vals, sets;
  int n = 1;
  for (const auto& c : def.columns) {
    cols += (n > 1 ? ", " : "") + c.name;
    vals += (n > 1 ? ", " : "") + backend_->placeholder(n);
    sets += (n > 1 ? ", " : "") + c.name + " = " + backend_->placeholder(n);
    ++n;
  }
  t.insert = "INSERT INTO " + def.name + " (" + cols + ") VALUES (" + vals + ")";
  t.insert_if_absent = backend_->insert_if_absent_sql(t.insert);
  // Without a key both statements stay empty, which is why update, hold and hold_ahead refuse such
  // a table before they use them.
  if (!def.key.empty()) {
    // n has moved past the columns: with 3 columns the SET part uses placeholders 1 to 3 and the
    // key starts at 4.
    t.update = "UPDATE " + def.name + " SET " + sets + where_key(def, *backend_, n);
    t.hold = backend_->hold_sql(def.name, where_key(def, *backend_, 1));
  }
  return sql_.emplace(&def, std::move(t)).first->second;
}

// Returns the shared member key_, which the next call overwrites, and its parameters point into
// row. Use the result at once.
const std::vector<Param>& Database::key_of(const TableDef& def, const void* row) {
  key_.clear();
  key_params(def, row, &key_);
  return key_;
}

void Database::prefetch(const TableDef& def, const void* row) {
  if (!backend_->sends_ahead() || def.key.empty()) return;
  backend_->prefetch_row(sql_of(def).fetch, key_of(def, row));
}

// The key is read from row, and the record found is then written over it. A missing record is an
// error here, kNotFound, where fetch_row reports OK.
Status Database::fetch(const TableDef& def, void* row, bool* found, Misfits* misfits) {
  *found = false;
  if (misfits) misfits->clear();
  Status st = backend_->fetch_row(sql_of(def).fetch, key_of(def, row), def, row, found, misfits);
  if (!st.ok) return st;
  if (!*found) return Status::Error(kNotFound, "Record not found");
  return Status::OK();
}

Status Database::insert(const TableDef& def, const void* row) { return insert(def, row, {}); }

// done receives the outcome of the write. If the write has to wait for the transaction to end,
// this returns OK first and done is called later.
Status Database::insert(const TableDef& def, const void* row, WriteDone done) {
  fields_.clear();
  for (const auto& c : def.columns) fields_.push_back({&c, row});
  return write_fields(def, sql_of(def).insert, std::move(done));
}

// The new values come from row and the key from key_row, so a record can be given a new key by
// passing its old one there.
Status Database::update(const TableDef& def, const void* row, const void* key_row) {
  if (def.key.empty()) return Status::Error(kRefused, "table " + def.name + " has no key to write back by");
  fields_.clear();
  for (const auto& c : def.columns) fields_.push_back({&c, row});
  for (const auto& k : def.key) fields_.push_back({def.find(k), key_row});
  return write_fields(def, sql_of(def).update);
}

Status Database::write_fields(const TableDef& def, const std::string& sql, WriteDone done) {
  // A write outside the transaction may have to be queued, which write does with parameters. Any
  // other goes straight to the backend as fields. Names are compared exactly, so the list given to
  // begin must spell them as the definitions do.
  if (in_tx_ && !tx_tables_.count(def.name)) {
    std::vector<Param> params;
    params.reserve(fields_.size());
    for (const Field& f : fields_) params.push_back(Param::field(*f.column, f.row));
    return write(def, sql, params, std::move(done));
  }
  Status st = backend_->execute_fields(sql, fields_);
  if (done) done(st);
  return st;
}

// done is called once in either case: here with the outcome, or by apply_pending if the write is
// queued.
Status Database::write(const TableDef& def, const std::string& sql, const std::vector<Param>& params, WriteDone done) {
  Status st;
  if (in_tx_ && !tx_tables_.count(def.name)) {
    // Not part of the open transaction: it must survive a rollback.
    if (!backend_->execute_outside(sql, params, &st)) {
      Pending p{sql, {}, std::move(done)};
      // The values are copied out of the row now, since the caller may reuse it before the
      // transaction ends.
      for (const Param& v : params) p.params.push_back(v.value());
      pending_.push_back(std::move(p));
      // OK means only that the write is queued; a later failure goes to done, or to stderr when
      // there is none.
      return Status::OK();
    }
  } else {
    st = backend_->execute(sql, params, nullptr);
  }
  if (done) done(st);
  return st;
}

Status Database::query(const TableDef& def, std::string_view sql_cp1252, Cursor* cursor) {
  *cursor = Cursor();
  // The cursor was emptied before this test, so after a refusal or a failure it yields no rows
  // instead of those of an earlier query.
  if (!starts_with_select(sql_cp1252))
    return Status::Error(kRefused, "only a SELECT statement may be run on table " + def.name);
  ResultSet rs;
  Status st = backend_->query(text::to_utf8(sql_cp1252), &rs);
  if (!st.ok) return st;
  *cursor = Cursor(&def, std::move(rs));
  return Status::OK();
}

Status Database::execute(const std::string& sql, const std::vector<Param>& params, ResultSet* out) {
  return backend_->execute(sql, params, out);
}

namespace {

// A savepoint name is an identifier and cannot be bound as a parameter, so only these ASCII
// characters are let through.
bool plain_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

// A missing row is no error: the status is OK and found is false.
Status Database::hold(const TableDef& def, const void* row, bool* found) {
  *found = false;
  if (def.key.empty()) return Status::Error(kRefused, "table " + def.name + " has no key to hold a row by");
  ResultSet rs;
  Status st = backend_->execute(sql_of(def).hold, key_of(def, row), &rs);
  *found = st.ok && !rs.rows.empty();
  return st;
}

// When the backend sends nothing ahead, the row is held at once and a missing row goes unreported.
// Otherwise OK means only that the request was handed over.
Status Database::hold_ahead(const TableDef& def, const void* row) {
  if (!backend_->sends_ahead()) {
    bool found = false;
    return hold(def, row, &found);
  }
  if (def.key.empty()) return Status::Error(kRefused, "table " + def.name + " has no key to hold a row by");
  backend_->prefetch_hold(sql_of(def).hold, key_of(def, row));
  return Status::OK();
}

// Appends the key to params, so the caller passes an empty list. The statement is kept under the
// column name as the caller spells it, while the SQL uses the definition's spelling.
Status Database::next_number_sql(const TableDef& def, const std::string& column, const void* row, std::string* sql,
                                 std::vector<Param>* params) {
  const Column* c = def.find(column);
  if (!c || def.key.empty()) return Status::Error(kRefused, "table " + def.name + " has no counter " + column);
  auto& made = sql_of(def).next_number;
  auto it = made.find(column);
  if (it == made.end())
    it = made.emplace(column, backend_->next_number_sql(def.name, c->name, where_key(def, *backend_, 1))).first;
  *sql = it->second;
  key_params(def, row, params);
  return Status::OK();
}

// The number is the first value of the first result row. No row leaves found false with an OK
// status, so both have to be tested.
Status Database::next_number(const TableDef& def, const std::string& column, const void* row, long long* value,
                             bool* found) {
  *value = 0;
  *found = false;
  std::string sql;
  std::vector<Param> params;
  Status st = next_number_sql(def, column, row, &sql, &params);
  if (!st.ok) return st;
  ResultSet rs;
  st = backend_->execute(sql, params, &rs);
  if (st.ok && !rs.rows.empty() && !rs.rows[0].empty()) {
    *found = true;
    *value = std::atoll(rs.rows[0][0].value_or("0").c_str());
  }
  return st;
}

void Database::prefetch_next_number(const TableDef& def, const std::string& column, const void* row) {
  // Unlike the other prefetches, this one does nothing unless a transaction is open. An error
  // while building the statement is dropped, since next_number meets it again and returns it.
  if (!backend_->sends_ahead() || !in_tx_) return;
  std::string sql;
  std::vector<Param> params;
  if (next_number_sql(def, column, row, &sql, &params).ok) backend_->prefetch_row(sql, params);
}

Status Database::insert_if_absent(const TableDef& def, const void* row) {
  fields_.clear();
  for (const auto& c : def.columns) fields_.push_back({&c, row});
  return write_fields(def, sql_of(def).insert_if_absent);
}

// The key is taken from the same row, so this cannot move a record to another key. The list needs
// at least one column, or SET would have nothing to assign.
Status Database::update_columns(const TableDef& def, const std::vector<std::string>& columns, const void* row) {
  if (def.key.empty()) return Status::Error(kRefused, "table " + def.name + " has no key to write back by");
  fields_.clear();
  for (const auto& name : columns) {
    const Column* c = def.find(name);
    if (!c) return Status::Error(kRefused, "table " + def.name + " has no column " + name);
    fields_.push_back({c, row});
  }
  for (const auto& k : def.key) fields_.push_back({def.find(k), row});
  auto& made = sql_of(def).update_columns;
  // Matches the whole list including its order, because the order fixes the placeholders: A, B and
  // B, A get separate statements.
  auto it = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == columns; });
  if (it == made.end()) {
    std::string sql = "UPDATE " + def.name + " SET ";
    for (size_t i = 0; i < columns.size(); ++i)
      sql += (i ? ", " : "") + fields_[i].column->name + " = " + backend_->placeholder(static_cast<int>(i + 1));
    // With two columns and a key of one, placeholders 1 and 2 are the columns and 3 is the key,
    // the same order as fields_.
    sql += where_key(def, *backend_, static_cast<int>(columns.size() + 1));
    made.emplace_back(columns, std::move(sql));
    it = std::prev(made.end());
  }
  return write_fields(def, it->second);
}

// Column names are looked up and written as the definition spells them, so no text of the caller's
// enters the statement. On an error sql may be half built and must not be used.
Status Database::where_sql(const TableDef& def, const std::string& column, const void* row,
                           const std::vector<std::string>& order_by, std::string* sql, std::vector<Param>* params) {
  const Column* c = def.find(column);
  if (!c) return Status::Error(kRefused, "table " + def.name + " has no column " + column);
  *sql = "SELECT * FROM " + def.name + " WHERE " + c->name + " = " + backend_->placeholder(1);
  for (size_t i = 0; i < order_by.size(); ++i) {
    const Column* o = def.find(order_by[i]);
    if (!o) return Status::Error(kRefused, "table " + def.name + " has no column " + order_by[i]);
    *sql += (i ? ", " : " ORDER BY ") + o->name;
  }
  // The value is copied here, so the parameter no longer depends on the row.
  params->push_back(value_of(*c, row));
  return Status::OK();
}

Status Database::select_where(const TableDef& def, const std::string& column, const void* row,
                              const std::vector<std::string>& order_by, Cursor* cursor) {
  *cursor = Cursor();
  std::string sql;
  std::vector<Param> params;
  Status st = where_sql(def, column, row, order_by, &sql, &params);
  if (!st.ok) return st;
  ResultSet rs;
  st = backend_->execute(sql, params, &rs);
  if (st.ok) *cursor = Cursor(&def, std::move(rs));
  return st;
}

void Database::prefetch_where(const TableDef& def, const std::string& column, const void* row,
                              const std::vector<std::string>& order_by) {
  if (!backend_->sends_ahead()) return;
  std::string sql;
  std::vector<Param> params;
  // An unknown column is passed over silently; select_where returns the error.
  if (where_sql(def, column, row, order_by, &sql, &params).ok) backend_->prefetch_row(sql, params);
}

void Database::prefetch_execute(const std::string& sql, const std::vector<Param>& params) {
  if (backend_->sends_ahead()) backend_->prefetch_row(sql, params);
}

void Database::prefetch_query(std::string_view sql_cp1252) {
  // Tests the text as query does, so a statement query would refuse is not sent ahead either.
  if (backend_->sends_ahead() && starts_with_select(sql_cp1252)) backend_->prefetch_query(text::to_utf8(sql_cp1252));
}

Status Database::savepoint(const std::string& name) {
  if (!in_tx_) return Status::Error(kRefused, "no transaction is open");
  if (!plain_name(name)) return Status::Error(kRefused, "a savepoint name must be letters, digits and _");
  return backend_->savepoint(Backend::Savepoint::Set, name);
}

Status Database::release_savepoint(const std::string& name) {
  if (!in_tx_) return Status::Error(kRefused, "no transaction is open");
  if (!plain_name(name)) return Status::Error(kRefused, "a savepoint name must be letters, digits and _");
  return backend_->savepoint(Backend::Savepoint::Release, name);
}

// Writes waiting in pending_ are not undone by this; they do not belong to the transaction.
Status Database::rollback_to_savepoint(const std::string& name) {
  if (!in_tx_) return Status::Error(kRefused, "no transaction is open");
  if (!plain_name(name)) return Status::Error(kRefused, "a savepoint name must be letters, digits and _");
  return backend_->savepoint(Backend::Savepoint::RollbackTo, name);
}

// tables lists the tables whose writes belong to the transaction. If the backend cannot begin, no
// transaction is open and the previous list stays.
Status Database::begin(const std::vector<std::string>& tables, int lock_wait_ms) {
  if (in_tx_) return Status::Error(kRefused, "a transaction is already open");
  Status st = backend_->begin(lock_wait_ms);
  if (!st.ok) return st;
  in_tx_ = true;
  // A run opens its transactions over the same tables each time: their set
  // is made again only when the list changes.
  if (tables != tx_list_) {
    tx_list_ = tables;
    tx_tables_ = std::set<std::string>(tables.begin(), tables.end());
  }
  return st;
}

Status Database::commit() {
  if (!in_tx_) return Status::Error(kRefused, "no transaction is open");
  Status st = backend_->commit();
  // A failed commit is rolled back here, so the transaction is closed either way and a rollback by
  // the caller would be refused. The status returned is the commit's.
  if (!st.ok) backend_->rollback();
  in_tx_ = false;
  apply_pending();
  return st;
}

Status Database::rollback() {
  if (!in_tx_) return Status::Error(kRefused, "no transaction is open");
  Status st = backend_->rollback();
  // Cleared even when the backend fails, and before apply_pending, so that a write made by a done
  // callback is not queued again.
  in_tx_ = false;
  apply_pending();
  return st;
}

// Runs the waiting writes in the order they were made, and one failure does not stop the others.
// It must follow the end of the backend's transaction, or they would become part of it.
void Database::apply_pending() {
  std::vector<Pending> p;
  // Taking the list first lets a done callback write through this object, and even queue again,
  // without disturbing the loop.
  p.swap(pending_);
  for (const auto& w : p) {
    Status st = backend_->execute(w.sql, w.params, nullptr);
    if (w.done)
      w.done(st);
    else if (!st.ok)
      std::fprintf(stderr, "trv07: a row written outside the transaction was lost: %s\n", st.message.c_str());
  }
}

// Returns null when the backend cannot be opened, with the reason left to st. must_exist matters
// only for SQLite.
std::unique_ptr<Database> open_database(const std::string& address, bool must_exist, Status* st) {
  std::unique_ptr<Backend> b;
  if (is_postgres_address(address))
    b = open_postgres(address, st);
  else
    b = open_sqlite(address, must_exist, st);
  if (!b) return nullptr;
  return std::make_unique<Database>(std::move(b));
}

}  // namespace db
