// SQLite backend: the embedded default, one file. The file is kept in WAL mode
// so that readers never wait for the writer; writers take the file's write
// lock at BEGIN IMMEDIATE and wait for it at most the transaction's lock wait.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "platform/db/db.h"
#include "platform/db/statement_cache.h"
#include "platform/text/cp1252.h"
#include "platform/text/fields.h"

namespace db {
namespace {

// Wait for the write lock of a write outside a transaction (error rows,
// rights, system variables): long enough never to lose an error row to a
// neighbour's short transaction.
constexpr int kWriteWaitMs = 30000;

// Texts that are plain ASCII are the same bytes in UTF-8 and Windows-1252.
bool ascii(const char* p, size_t n) { return text::is_ascii(std::string_view(p, n)); }

// Binds a field straight from its row buffer; a text goes through UTF-8
// only when it holds a character beyond ASCII.
int bind_field(sqlite3_stmt* stmt, int n, const Column& c, const void* row) {
  const char* p = static_cast<const char*>(row) + c.offset;
  switch (c.type) {
    case Type::Real: {
      double d;
      std::memcpy(&d, p, sizeof d);
      return sqlite3_bind_double(stmt, n, d);
    }
    case Type::Long: {
      int32_t i;
      std::memcpy(&i, p, 4);
      return sqlite3_bind_int64(stmt, n, i);
    }
    case Type::Short: {
      int16_t i;
      std::memcpy(&i, p, 2);
      return sqlite3_bind_int64(stmt, n, i);
    }
    case Type::Byte:
      return sqlite3_bind_int64(stmt, n, static_cast<unsigned char>(*p));
    case Type::Text:
    case Type::Fixed: {
      // Trailing blanks are never bound (see Database::value_of).
      size_t len = c.type == Type::Text ? ::strnlen(p, c.size) : c.size;
      while (len > 0 && p[len - 1] == ' ') --len;
      // The row buffer outlives the statement's run: its bytes are bound
      // where they are (every value is bound again before the next run).
      if (ascii(p, len)) return sqlite3_bind_text(stmt, n, p, static_cast<int>(len), SQLITE_STATIC);
      break;
    }
    case Type::Date: {
      int32_t d;
      std::memcpy(&d, p, 4);
      if (d <= 0) return sqlite3_bind_text(stmt, n, "", 0, SQLITE_STATIC);
      char iso[16];
      const int len = text::date_to_iso(d, iso);
      return sqlite3_bind_text(stmt, n, iso, len, SQLITE_TRANSIENT);
    }
    case Type::DateTime: {
      // As Database::value_of writes it: the day, then the time when there is one.
      text::DateTime dt;
      std::memcpy(&dt, p, sizeof dt);
      char iso[40];
      int len = text::date_to_iso(dt.date, iso);
      if (len > 0 && dt.time > 0) {
        iso[len++] = ' ';
        len += text::time_to_text(dt.time, iso + len);
      }
      return sqlite3_bind_text(stmt, n, iso, len, SQLITE_TRANSIENT);
    }
    default:
      break;
  }
  const Param v = Database::value_of(c, row);
  return sqlite3_bind_text(stmt, n, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
}

// Reads column i of the current result row straight into a field, as
// Database::set_value would from the column's text; false when the value
// did not fit the field.
bool read_field(sqlite3_stmt* stmt, int i, const Column& c, void* row) {
  char* p = static_cast<char*>(row) + c.offset;
  const int type = sqlite3_column_type(stmt, i);
  if (type == SQLITE_NULL) return Database::set_value(c, row, std::nullopt);
  switch (c.type) {
    case Type::Real:
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
        const double d = sqlite3_column_double(stmt, i);
        std::memcpy(p, &d, sizeof d);
        return true;
      }
      break;
    case Type::Long:
    case Type::Short:
    case Type::Byte:
      if (type == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_column_int64(stmt, i);
        if (c.type == Type::Long) {
          const int32_t x = static_cast<int32_t>(v);
          std::memcpy(p, &x, 4);
        } else if (c.type == Type::Short) {
          const int16_t x = static_cast<int16_t>(v);
          std::memcpy(p, &x, 2);
        } else {
          *p = static_cast<char>(v);
        }
        return true;
      }
      break;
    case Type::Text:
    case Type::Fixed: {
      if (type != SQLITE_TEXT) break;
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
      if (!ascii(t, n)) break;
      if (c.type == Type::Text) {
        const void* z = std::memchr(t, '\0', n);
        if (z) n = static_cast<size_t>(static_cast<const char*>(z) - t);
      }
      const size_t room = c.type == Type::Text ? c.size - 1 : c.size;
      size_t used = n;
      while (used > 0 && t[used - 1] == ' ') --used;
      const size_t k = n < room ? n : room;
      std::memcpy(p, t, k);
      std::memset(p + k, c.type == Type::Text ? 0 : ' ', c.size - k);
      return used <= room;
    }
    default:
      break;
  }
  // Everything else goes the way of the column's text, as any driver's would.
  std::optional<std::string> v;
  if (type == SQLITE_FLOAT) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(stmt, i));
    v.emplace(buf, r.ptr);
  } else {
    const unsigned char* t = sqlite3_column_text(stmt, i);
    v.emplace(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, i));
  }
  return Database::set_value(c, row, v);
}

class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db) { sqlite3_busy_timeout(db_, kWriteWaitMs); }
  ~SqliteBackend() override {
    prepared_.each([](Statement& s) { sqlite3_finalize(s.stmt); });
    sqlite3_close_v2(db_);
  }

  std::string kind() const override { return "sqlite"; }
  std::string placeholder(int n) const override { return "?" + std::to_string(n); }
  std::string column_type(Type t) const override {
    switch (t) {
      case Type::Real:
        return "REAL";
      case Type::Long:
      case Type::Short:
      case Type::Byte:
        return "INTEGER";
      // Codes compare whatever trailing blanks they carry, as the host's texts do.
      case Type::Text:
      case Type::Fixed:
        return "TEXT COLLATE RTRIM";
      default:
        return "TEXT";
    }
  }
  std::string auto_id_column() const override { return "ID INTEGER PRIMARY KEY AUTOINCREMENT"; }

  // SQLite adds no key column to a table: the table is made anew with the
  // row number in front of its own columns (every one it has, as declared),
  // its rows copied in their order, and its indexes and triggers made again,
  // all or nothing.
  Status add_auto_id(const std::string& table) override {
    Param name;
    name.text = table;
    ResultSet made, parts, columns;
    Status st =
        run("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", {name}, &made, true);
    if (st.ok && (made.rows.empty() || !made.rows[0][0])) st = Status::Error(kRefused, "no table " + table);
    if (st.ok)
      st =
          run("SELECT sql FROM sqlite_master WHERE type IN ('index', 'trigger') AND tbl_name = ?1 COLLATE NOCASE "
              "AND sql IS NOT NULL ORDER BY type",
              {name}, &parts, true);
    if (st.ok) st = run("SELECT name FROM pragma_table_info(?1)", {name}, &columns, true);
    if (!st.ok) return st;
    const std::string& sql = *made.rows[0][0];
    const size_t open = sql.find('('), close = sql.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
      return Status::Error(kRefused, "cannot read how table " + table + " is made");
    std::string names;
    for (const auto& c : columns.rows) names += (names.empty() ? "\"" : ", \"") + c[0].value_or("") + "\"";
    const std::string fresh = table + "__ID";
    std::vector<std::string> steps = {
        "SAVEPOINT trv07_add_id",
        "CREATE TABLE " + fresh + " (" + auto_id_column() + ", " + sql.substr(open + 1, close - open - 1) + ")",
        "INSERT INTO " + fresh + " (" + names + ") SELECT " + names + " FROM " + table + " ORDER BY rowid",
        "DROP TABLE " + table, "ALTER TABLE " + fresh + " RENAME TO " + table};
    for (const auto& r : parts.rows) steps.push_back(r[0].value_or(""));
    for (const auto& step : steps) {
      st = execute(step, {}, nullptr);
      if (!st.ok) {
        execute("ROLLBACK TO trv07_add_id", {}, nullptr);
        execute("RELEASE trv07_add_id", {}, nullptr);
        return st;
      }
    }
    return execute("RELEASE trv07_add_id", {}, nullptr);
  }

  Status execute(const std::string& sql, const std::vector<Param>& params, ResultSet* out) override {
    return run(sql, params, out, false);
  }
  Status query(const std::string& sql, ResultSet* out) override { return run(sql, {}, out, true); }

  Status execute_fields(const std::string& sql, const std::vector<Field>& fields) override {
    Statement* s = nullptr;
    Status st = statement(sql, false, true, &s);
    if (!st.ok) return st;
    rebinding(s->stmt, fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
      if (bind_field(s->stmt, static_cast<int>(i + 1), *fields[i].column, fields[i].row) != SQLITE_OK)
        return finish(s, error());
    int rc;
    while ((rc = sqlite3_step(s->stmt)) == SQLITE_ROW) {
    }
    return finish(s, rc == SQLITE_DONE ? Status::OK() : error());
  }

  Status fetch_row(const std::string& sql, const std::vector<Param>& params, const TableDef& def, void* row,
                   bool* found, Misfits* misfits) override {
    *found = false;
    if (misfits) misfits->clear();
    Statement* s = nullptr;
    Status st = statement(sql, false, true, &s);
    if (!st.ok) return st;
    st = bind(s->stmt, params);
    if (!st.ok) return finish(s, st);
    int rc = sqlite3_step(s->stmt);
    if (rc == SQLITE_ROW) {
      if (s->def != &def) {
        // Result columns matched to the table's by name, once per statement.
        s->def = &def;
        s->map.clear();
        for (int i = 0, nc = sqlite3_column_count(s->stmt); i < nc; ++i)
          s->map.push_back(def.find(sqlite3_column_name(s->stmt, i)));
      }
      Database::clear_row(def, row);
      for (size_t i = 0; i < s->map.size(); ++i) {
        const int col = static_cast<int>(i);
        if (s->map[i] && !read_field(s->stmt, col, *s->map[i], row) && misfits) {
          const unsigned char* t = sqlite3_column_text(s->stmt, col);
          const std::string v(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s->stmt, col));
          misfits->push_back(misfit_of(s->map[i]->name, v));
        }
      }
      *found = true;
      while ((rc = sqlite3_step(s->stmt)) == SQLITE_ROW) {
      }
    }
    return finish(s, rc == SQLITE_DONE ? Status::OK() : error());
  }

  Status begin(int lock_wait_ms) override {
    sqlite3_busy_timeout(db_, lock_wait_ms);
    Status st = run("BEGIN IMMEDIATE", {}, nullptr, false);
    sqlite3_busy_timeout(db_, kWriteWaitMs);
    if (!st.ok && (st.code & 0xFF) == SQLITE_BUSY)
      return Status::Error(kLockTimeout, "database is locked by another run (" + st.message + ")");
    return st;
  }
  Status commit() override { return run("COMMIT", {}, nullptr, false); }
  Status rollback() override { return run("ROLLBACK", {}, nullptr, false); }

  std::string insert_if_absent_sql(const std::string& insert) const override {
    return insert + " ON CONFLICT DO NOTHING";
  }
  // The transaction already holds the file's write lock (BEGIN IMMEDIATE):
  // nobody else can change the row, so reading it is holding it.
  std::string hold_sql(const std::string& table, const std::string& where) const override {
    return "SELECT 1 FROM " + table + where;
  }
  std::string next_number_sql(const std::string& table, const std::string& column,
                              const std::string& where) const override {
    return "UPDATE " + table + " SET " + column + " = " + column + " + 1" + where + " RETURNING " + column;
  }
  Status savepoint(Savepoint op, const std::string& name) override {
    const char* verb = op == Savepoint::Set       ? "SAVEPOINT "
                       : op == Savepoint::Release ? "RELEASE SAVEPOINT "
                                                  : "ROLLBACK TO SAVEPOINT ";
    return run(verb + name, {}, nullptr, false);
  }

  // The file can take no more writes: read-only, unreadable, damaged, or its disk full.
  bool lost(const Status& st) override {
    switch (st.code & 0xFF) {
      case SQLITE_READONLY:
      case SQLITE_IOERR:
      case SQLITE_CORRUPT:
      case SQLITE_FULL:
      case SQLITE_CANTOPEN:
      case SQLITE_NOTADB:
        return true;
      default:
        return false;
    }
  }

  bool has_table(const std::string& name) override {
    ResultSet rs;
    Param p;
    p.text = name;
    Status st = run("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1", {p}, &rs, true);
    return st.ok && !rs.rows.empty();
  }

  Status catalog(Catalog* out) override {
    *out = Catalog();
    ResultSet rs;
    Status st =
        run("SELECT m.type, m.name, p.name, p.pk FROM sqlite_master m LEFT JOIN pragma_table_info(m.name) p "
            "ON m.type = 'table' WHERE m.type IN ('table', 'index')",
            {}, &rs, true);
    if (!st.ok) return st;
    std::map<std::string, std::set<std::string>> primary;
    for (const auto& r : rs.rows) {
      const std::string name = upper(r[1].value_or(""));
      if (r[0].value_or("") == "index") {
        out->indexes.insert(name);
      } else {
        auto& cols = out->columns[name];
        if (r[2]) cols.insert(upper(*r[2]));
        if (r[2] && r[3] && *r[3] != "0") primary[name].insert(upper(*r[2]));
      }
    }
    for (auto& [table, cols] : primary) out->unique_keys[table].push_back(std::move(cols));
    // Unique indexes over every row; one over an expression (a column of no
    // name) keeps no set of plain columns unique.
    ResultSet keys;
    st =
        run("SELECT m.name, l.name, i.name FROM sqlite_master m JOIN pragma_index_list(m.name) l "
            "JOIN pragma_index_info(l.name) i WHERE m.type = 'table' AND l.\"unique\" = 1 AND l.partial = 0",
            {}, &keys, true);
    if (!st.ok) return st;
    std::map<std::pair<std::string, std::string>, std::set<std::string>> by_index;
    std::set<std::pair<std::string, std::string>> over_expressions;
    for (const auto& r : keys.rows) {
      std::pair<std::string, std::string> at{upper(r[0].value_or("")), r[1].value_or("")};
      if (!r[2])
        over_expressions.insert(at);
      else
        by_index[at].insert(upper(*r[2]));
    }
    for (auto& [at, cols] : by_index)
      if (!over_expressions.count(at)) out->unique_keys[at.first].push_back(std::move(cols));
    return st;
  }

 private:
  static std::string upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  }

  // A compiled statement kept for the connection, and how its result
  // columns map to the table last read through it.
  struct Statement {
    sqlite3_stmt* stmt = nullptr;
    bool kept = false;
    const TableDef* def = nullptr;
    std::vector<const Column*> map;
  };

  // Statements the host layer runs over and over (their values bound) are
  // compiled once and kept; a statement with its values written into its
  // text (the procedure's own) is compiled for the one run.
  static constexpr size_t kMaxKept = 256;

  Status error() const { return Status::Error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

  Status statement(const std::string& sql, bool read_only, bool keep, Statement** out) {
    if (keep) {
      if (Statement* s = prepared_.find(sql)) {
        *out = s;
        return Status::OK();
      }
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) return error();
    if (!stmt) return Status::Error(SQLITE_MISUSE, "empty statement");
    for (const char* t = tail; t && *t; ++t) {
      if (!std::isspace(static_cast<unsigned char>(*t)) && *t != ';') {
        sqlite3_finalize(stmt);
        return Status::Error(kRefused, "more than one statement");
      }
    }
    if (read_only && !sqlite3_stmt_readonly(stmt)) {
      sqlite3_finalize(stmt);
      return Status::Error(kRefused, "statement is not read-only");
    }
    Statement kept;
    kept.stmt = stmt;
    kept.kept = true;
    if (Statement* s = keep ? prepared_.keep(sql, std::move(kept)) : nullptr) {
      *out = s;
    } else {
      once_ = Statement{};
      once_.stmt = stmt;
      *out = &once_;
    }
    return Status::OK();
  }

  // Ends a statement's use: a kept one is reset for its next run. Its
  // values stay bound until then (see rebinding()).
  Status finish(Statement* s, Status st) {
    if (s->kept) {
      sqlite3_reset(s->stmt);
    } else {
      sqlite3_finalize(s->stmt);
      s->stmt = nullptr;
    }
    return st;
  }

  // A kept statement still holds the values of its last run, some of them
  // bound where they lay: a run that binds fewer values than the statement
  // takes clears them first, so that none is read again; otherwise each is
  // bound anew before the statement runs.
  static void rebinding(sqlite3_stmt* stmt, size_t values) {
    if (static_cast<int>(values) < sqlite3_bind_parameter_count(stmt)) sqlite3_clear_bindings(stmt);
  }

  Status bind(sqlite3_stmt* stmt, const std::vector<Param>& params) {
    rebinding(stmt, params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      int n = static_cast<int>(i + 1);
      int rc;
      if (p.column) {
        rc = bind_field(stmt, n, *p.column, p.row);
      } else {
        switch (p.type) {
          case Type::Real:
            rc = sqlite3_bind_double(stmt, n, p.real);
            break;
          case Type::Long:
          case Type::Short:
          case Type::Byte:
            rc = sqlite3_bind_int64(stmt, n, p.integer);
            break;
          default:
            rc = sqlite3_bind_text(stmt, n, p.text.data(), static_cast<int>(p.text.size()), SQLITE_STATIC);
        }
      }
      if (rc != SQLITE_OK) return error();
    }
    return Status::OK();
  }

  Status run(const std::string& sql, const std::vector<Param>& params, ResultSet* out, bool read_only) {
    Statement* s = nullptr;
    // query() statements carry their values in their text: compiled once.
    Status st = statement(sql, read_only, !read_only, &s);
    if (!st.ok) return st;
    sqlite3_stmt* stmt = s->stmt;
    st = bind(stmt, params);
    if (!st.ok) return finish(s, st);
    if (out) {
      out->names.clear();
      out->rows.clear();
      int nc = sqlite3_column_count(stmt);
      for (int i = 0; i < nc; ++i) out->names.emplace_back(sqlite3_column_name(stmt, i));
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!out) continue;
      std::vector<std::optional<std::string>> row;
      int nc = sqlite3_column_count(stmt);
      row.reserve(static_cast<size_t>(nc));
      for (int i = 0; i < nc; ++i) {
        const int type = sqlite3_column_type(stmt, i);
        if (type == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else if (type == SQLITE_FLOAT) {
          // The shortest text that reads back as the same double: no cent is
          // lost on the way to the row buffer.
          char buf[32];
          auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(stmt, i));
          row.emplace_back(std::string(buf, r.ptr));
        } else {
          const unsigned char* t = sqlite3_column_text(stmt, i);
          row.emplace_back(std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, i)));
        }
      }
      out->rows.push_back(std::move(row));
    }
    return finish(s, rc == SQLITE_DONE ? Status::OK() : error());
  }

  sqlite3* db_;
  StatementCache<Statement> prepared_{kMaxKept};
  Statement once_;
};

// The file a "file:" address names: after "file:" and an empty authority,
// up to its query.
std::string file_of_uri(const std::string& uri) {
  std::string p = uri.substr(5);
  if (p.rfind("//", 0) == 0) p = p.substr(p.find('/', 2) == std::string::npos ? p.size() : p.find('/', 2));
  return p.substr(0, p.find_first_of("?#"));
}

}  // namespace

std::unique_ptr<Backend> open_sqlite(const std::string& path, bool must_exist, Status* st) {
  // A "file:" address is a SQLite URI, so that its parameters apply (mode=ro
  // opens the file for reading only).
  const bool uri = path.rfind("file:", 0) == 0;
  const std::string file = uri ? file_of_uri(path) : path;
  struct stat sb;
  if (must_exist && ::stat(file.c_str(), &sb) != 0) {
    *st = Status::Error(SQLITE_CANTOPEN, "database file " + file + " does not exist");
    return nullptr;
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (must_exist ? 0 : SQLITE_OPEN_CREATE) |
              (uri ? SQLITE_OPEN_URI : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *st = Status::Error(db ? sqlite3_errcode(db) : SQLITE_CANTOPEN,
                        "cannot open database file " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto b = std::make_unique<SqliteBackend>(db);
  ResultSet rs;
  Status s = b->execute("PRAGMA journal_mode=WAL", {}, &rs);
  if (!s.ok) {
    *st = Status::Error(s.code, path + " is not a host database: " + s.message);
    return nullptr;
  }
  b->execute("PRAGMA foreign_keys=OFF", {}, nullptr);
  // SQLite's own temporary files (the undo of a savepoint, a RETURNING's
  // rows, a sort) are kept in memory, not made and unlinked in $TMPDIR for
  // about every other posting: a run killed meanwhile leaves no such file,
  // and an order costs no file.
  b->execute("PRAGMA temp_store=MEMORY", {}, nullptr);
  *st = Status::OK();
  return b;
}

}  // namespace db
