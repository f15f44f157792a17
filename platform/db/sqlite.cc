// SQLite backend: the embedded default, one file. The file is kept in WAL mode
// so that readers never wait for the writer; writers take the file's write
// lock at BEGIN IMMEDIATE and wait for it at most the transaction's lock wait.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <charconv>

#include "platform/db/db.h"

namespace db {
namespace {

// Wait for the write lock of a write outside a transaction (error rows,
// rights, system variables): long enough never to lose an error row to a
// neighbour's short transaction.
constexpr int kWriteWaitMs = 30000;

class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db) { sqlite3_busy_timeout(db_, kWriteWaitMs); }
  ~SqliteBackend() override { sqlite3_close_v2(db_); }

  std::string kind() const override { return "sqlite"; }
  std::string placeholder(int n) const override { return "?" + std::to_string(n); }
  std::string column_type(Type t) const override {
    switch (t) {
      case Type::Real: return "REAL";
      case Type::Long: case Type::Short: case Type::Byte: return "INTEGER";
      // Codes compare whatever trailing blanks they carry, as the host's texts do.
      case Type::Text: case Type::Fixed: return "TEXT COLLATE RTRIM";
      default: return "TEXT";
    }
  }
  std::string auto_id_column() const override { return "ID INTEGER PRIMARY KEY AUTOINCREMENT"; }

  Status execute(const std::string& sql, const std::vector<Param>& params, ResultSet* out) override {
    return run(sql, params, out, false);
  }
  Status query(const std::string& sql, ResultSet* out) override { return run(sql, {}, out, true); }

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
    const char* verb = op == Savepoint::Set ? "SAVEPOINT " : op == Savepoint::Release ? "RELEASE SAVEPOINT "
                                                                                      : "ROLLBACK TO SAVEPOINT ";
    return run(verb + name, {}, nullptr, false);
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
    Status st = run("SELECT m.type, m.name, p.name FROM sqlite_master m LEFT JOIN pragma_table_info(m.name) p "
                    "ON m.type = 'table' WHERE m.type IN ('table', 'index')",
                    {}, &rs, true);
    if (!st.ok) return st;
    for (const auto& r : rs.rows) {
      const std::string name = upper(r[1].value_or(""));
      if (r[0].value_or("") == "index") {
        out->indexes.insert(name);
      } else {
        auto& cols = out->columns[name];
        if (r[2]) cols.insert(upper(*r[2]));
      }
    }
    return st;
  }

 private:
  static std::string upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  }

  Status error() const { return Status::Error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

  Status run(const std::string& sql, const std::vector<Param>& params, ResultSet* out, bool read_only) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
      return error();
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
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      int n = static_cast<int>(i + 1);
      switch (p.type) {
        case Type::Real: sqlite3_bind_double(stmt, n, p.real); break;
        case Type::Long: case Type::Short: case Type::Byte: sqlite3_bind_int64(stmt, n, p.integer); break;
        default: sqlite3_bind_text(stmt, n, p.text.data(), static_cast<int>(p.text.size()), SQLITE_TRANSIENT);
      }
    }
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
    Status st = rc == SQLITE_DONE ? Status::OK() : error();
    sqlite3_finalize(stmt);
    return st;
  }

  sqlite3* db_;
};

}  // namespace

std::unique_ptr<Backend> open_sqlite(const std::string& path, bool must_exist, Status* st) {
  struct stat sb;
  if (must_exist && ::stat(path.c_str(), &sb) != 0) {
    *st = Status::Error(SQLITE_CANTOPEN, "database file " + path + " does not exist");
    return nullptr;
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (must_exist ? 0 : SQLITE_OPEN_CREATE);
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
  *st = Status::OK();
  return b;
}

}  // namespace db
