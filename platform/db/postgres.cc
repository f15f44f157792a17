// PostgreSQL backend: the host database of a site whose clerks share one
// server. Every statement is prepared once per connection and run with its
// values bound, so a statement is one command and every value a bound
// parameter; inside a transaction the statements that need no earlier
// answer go to the server together (pipeline mode). Three things make it
// behave as the SQLite backend does:
//  - inside a transaction what goes to the server together runs in one
//    savepoint, and when a statement fails the batch is rolled back to it
//    and what the failure does not concern is sent again, so a failed
//    statement undoes only itself and the transaction stays usable until the
//    caller commits or rolls back (PostgreSQL would otherwise void the rest);
//  - query() runs its statement read-only (a READ ONLY transaction, or a
//    read-only savepoint inside an open transaction);
//  - writes outside the open transaction go over a second connection in
//    autocommit, opened when first needed, so they are committed at once and
//    survive the transaction's rollback.
// The schema's names are unquoted, so PostgreSQL keeps them in lower case;
// the generic layer matches result columns without regard to case.
// The address is never printed, and one that carries a password is refused:
// passwords come from PGPASSWORD or ~/.pgpass, which libpq reads itself.
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"
#include "platform/db/statement_cache.h"

namespace db {
namespace {

// Code of any other failure the server or libpq reports; the driver's
// message says what it was.
constexpr int kDriverError = 1;

// Lock wait of statements outside a transaction (error rows, rights, system
// variables, the reprint's write-back), as on SQLite.
constexpr int kWriteWaitMs = 30000;

// "cached plan must not change result type": a table changed under a
// prepared statement.
const std::string kStalePlan = "0A000";

// Type OIDs of the bound values.
constexpr Oid kTextOid = 25;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kInt8Oid = 20;
constexpr Oid kFloat8Oid = 701;

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads `sql` as PostgreSQL's lexer does (strings, quoted names, dollar
// quotes, comments) and tells whether it holds one statement at most; a
// trailing ";" is allowed. *first receives the statement's first word.
bool one_statement(std::string_view sql, std::string* first) {
  first->clear();
  bool ended = false;  // a top-level ";" was seen
  size_t i = 0, n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (space(c)) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      int depth = 0;
      while (i < n) {
        if (sql[i] == '/' && i + 1 < n && sql[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (sql[i] == '*' && i + 1 < n && sql[i + 1] == '/') {
          i += 2;
          if (--depth == 0) break;
        } else {
          ++i;
        }
      }
    } else if (c == ';') {
      ended = true;
      ++i;
    } else {
      if (ended) return false;  // something after the statement's end
      if (c == '\'') {
        // E'...' strings take backslash escapes; plain ones do not.
        bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !ident_char(sql[i - 2]));
        ++i;
        while (i < n) {
          if (escapes && sql[i] == '\\') {
            i += 2;
          } else if (sql[i] == '\'') {
            if (i + 1 < n && sql[i + 1] == '\'') {
              i += 2;
            } else {
              ++i;
              break;
            }
          } else {
            ++i;
          }
        }
      } else if (c == '"') {
        ++i;
        while (i < n) {
          if (sql[i] == '"') {
            if (i + 1 < n && sql[i + 1] == '"') {
              i += 2;
            } else {
              ++i;
              break;
            }
          } else {
            ++i;
          }
        }
      } else if (c == '$' && (i == 0 || !ident_char(sql[i - 1]))) {
        // $tag$ ... $tag$; "$1" is a parameter.
        size_t j = i + 1;
        while (j < n && ident_char(sql[j]) && !(j == i + 1 && sql[j] >= '0' && sql[j] <= '9')) ++j;
        if (j < n && sql[j] == '$') {
          std::string_view tag = sql.substr(i, j - i + 1);
          size_t end = sql.find(tag, j + 1);
          i = end == std::string_view::npos ? n : end + tag.size();
        } else {
          i = j;
        }
      } else if (ident_char(c)) {
        size_t j = i;
        while (j < n && ident_char(sql[j])) ++j;
        if (first->empty()) first->assign(sql.substr(i, j - i));
        i = j;
      } else {
        if (first->empty()) first->assign(1, c);
        ++i;
      }
    }
  }
  return true;
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// A message of the driver on one line, without the line ends libpq puts in.
std::string trimmed(const char* s) {
  std::string t;
  for (const char* p = s ? s : ""; *p; ++p) {
    if (*p == '\n' || *p == '\r' || *p == '\t') {
      if (!t.empty() && t.back() != ' ') t += ' ';
    } else {
      t += *p;
    }
  }
  while (!t.empty() && space(t.back())) t.pop_back();
  return t;
}

// The type a value is bound as. Texts are bound as the columns hold them
// (blank-padded): a key compared with a text parameter would be cast to
// text, and the lookup would read the whole table instead of its index.
Oid type_oid(Type t) {
  switch (t) {
    case Type::Real:
      return kFloat8Oid;
    case Type::Long:
    case Type::Short:
    case Type::Byte:
      return kInt8Oid;
    case Type::Text:
    case Type::Fixed:
      return kBpcharOid;
    default:
      return kTextOid;
  }
}

// The values of a statement as libpq takes them: texts, all bound with
// their types, so that the server never has to guess.
struct Bound {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<Oid> types;

  explicit Bound(const std::vector<Param>& params) {
    texts.reserve(params.size());
    for (const Param& given : params) {
      const Param p = given.value();
      switch (p.type) {
        case Type::Real: {
          if (std::isnan(p.real)) {
            texts.emplace_back("NaN");
          } else if (std::isinf(p.real)) {
            texts.emplace_back(p.real > 0 ? "Infinity" : "-Infinity");
          } else {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, p.real);
            texts.emplace_back(buf, r.ptr);
          }
          break;
        }
        case Type::Long:
        case Type::Short:
        case Type::Byte:
          texts.push_back(std::to_string(p.integer));
          break;
        default: {
          // A text of PostgreSQL cannot hold NUL: the text ends there.
          size_t z = p.text.find('\0');
          texts.push_back(z == std::string::npos ? p.text : p.text.substr(0, z));
        }
      }
      types.push_back(type_oid(p.type));
    }
    for (const auto& t : texts) values.push_back(t.c_str());
  }
};

void read_rows(const PGresult* r, ResultSet* out) {
  if (!out) return;
  out->names.clear();
  out->rows.clear();
  int nf = PQnfields(r), nt = PQntuples(r);
  for (int f = 0; f < nf; ++f) out->names.emplace_back(PQfname(r, f));
  out->rows.reserve(nt);
  for (int t = 0; t < nt; ++t) {
    std::vector<std::optional<std::string>> row;
    row.reserve(nf);
    for (int f = 0; f < nf; ++f) {
      if (PQgetisnull(r, t, f))
        row.emplace_back(std::nullopt);
      else
        row.emplace_back(std::string(PQgetvalue(r, t, f), PQgetlength(r, t, f)));
    }
    out->rows.push_back(std::move(row));
  }
}

bool result_ok(const PGresult* r) {
  ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

void quiet(void*, const char*) {}

// One statement with a place for its rows; the unit of a pipeline.
// Run: `sql` as it is; Prepare: `sql` as the statement `name`; Execute: the
// prepared statement `name`.
enum class Op { Run, Prepare, Execute };
struct Command {
  const char* sql;
  const std::vector<Param>* params = nullptr;
  ResultSet* out = nullptr;
  Op op = Op::Run;
  const char* name = nullptr;
};

// The statements prepared on one connection, by text and parameter types.
// The host's statements are few and fixed and run over and over, so
// preparing each once spares the server parsing and planning it again.
class Prepared {
 public:
  // The name of the statement for `sql` with these types; *fresh when it
  // is still to be prepared. Null when it is not to be kept.
  const std::string* name_for(const std::string& sql, const std::vector<Oid>& types, bool* fresh) {
    *fresh = false;
    if (types.empty()) return nullptr;  // a text with values in it, made once
    key_.assign(sql);
    key_ += '\x01';
    for (Oid t : types) key_ += std::to_string(t) + ",";
    if (const std::string* name = names_.find(key_)) return name;
    if (names_.full()) return nullptr;
    *fresh = true;
    pending_ = "trv07_" + std::to_string(++count_);
    return &pending_;
  }
  // The statement last named fresh was prepared.
  void keep() { names_.keep(key_, pending_); }
  // A statement whose plan no longer fits its tables is prepared afresh.
  void forget(const std::string& name) {
    // A copy: `name` may be the kept name itself, gone once it is forgotten.
    const std::string gone = name;
    names_.forget_if([&gone](const std::string& kept) { return kept == gone; });
  }
  void clear() { names_.clear(); }

 private:
  static constexpr size_t kMax = 500;
  StatementCache<std::string> names_{kMax};
  std::string key_, pending_;
  int count_ = 0;
};

// The first element of a search_path setting, as the server reads it
// (unquoted names in lower case); "$user" is skipped.
std::string first_schema(std::string_view path) {
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (space(path[i]) || path[i] == ',')) ++i;
    std::string name;
    if (i < path.size() && path[i] == '"') {
      ++i;
      while (i < path.size()) {
        if (path[i] == '"') {
          if (i + 1 < path.size() && path[i + 1] == '"') {
            name += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        name += path[i++];
      }
    } else {
      while (i < path.size() && path[i] != ',' && !space(path[i])) {
        char c = path[i++];
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      }
    }
    while (i < path.size() && path[i] != ',') ++i;
    if (!name.empty() && name != "$user") return name;
  }
  return {};
}

// What libpq makes of an address, read by libpq's own parser (URI or
// key=value form, percent-encoding decoded): null when it cannot read it.
struct ParsedAddress {
  PQconninfoOption* options = nullptr;
  explicit ParsedAddress(const std::string& address) {
    char* error = nullptr;  // may repeat parts of the address: never shown
    options = PQconninfoParse(address.c_str(), &error);
    if (error) PQfreemem(error);
  }
  ~ParsedAddress() {
    if (options) PQconninfoFree(options);
  }
  // True when the address sets a password, in whatever form it is written.
  bool has_password() const {
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
      if (std::string_view(o->keyword) == "password" && o->val && *o->val) return true;
    return false;
  }
};

class PostgresBackend : public Backend {
 public:
  PostgresBackend(std::string address, PGconn* conn) : address_(std::move(address)), conn_(conn) {}
  ~PostgresBackend() override {
    if (outside_) PQfinish(outside_);
    PQfinish(conn_);
  }

  // Opens and prepares one connection; null with *st set on failure.
  static PGconn* connect(const std::string& address, Status* st) {
    const char* keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* values[] = {address.c_str(), "trv07", nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c) {
      *st = Status::Error(kDriverError, "cannot connect to the PostgreSQL server: out of memory");
      return nullptr;
    }
    if (PQstatus(c) != CONNECTION_OK) {
      *st = Status::Error(kDriverError, "cannot connect to the PostgreSQL server: " + trimmed(PQerrorMessage(c)));
      PQfinish(c);
      return nullptr;
    }
    PQsetNoticeProcessor(c, quiet, nullptr);
    PQsetErrorVerbosity(c, PQERRORS_TERSE);
    if (PQsetClientEncoding(c, "UTF8") != 0) {
      *st = Status::Error(kDriverError, "the PostgreSQL server does not take UTF-8: " + trimmed(PQerrorMessage(c)));
      PQfinish(c);
      return nullptr;
    }
    const std::string setup =
        "SET standard_conforming_strings = on; SET client_min_messages = warning; "
        "SET lock_timeout = '" +
        std::to_string(kWriteWaitMs) + "ms'";
    *st = simple(c, setup.c_str());
    if (st->ok) *st = ensure_schema(c);
    if (!st->ok) {
      PQfinish(c);
      return nullptr;
    }
    return c;
  }

  std::string kind() const override { return "postgresql"; }
  std::string placeholder(int n) const override { return "$" + std::to_string(n); }
  std::string column_type(Type t) const override {
    switch (t) {
      case Type::Real:
        return "DOUBLE PRECISION";
      case Type::Long:
      case Type::Short:
      case Type::Byte:
        return "INTEGER";
      // Blank-padded text of any length: codes compare whatever trailing
      // blanks they carry, as the host's texts do (the layer binds texts
      // without trailing blanks, so a text parameter compares the same way).
      case Type::Text:
      case Type::Fixed:
        return "BPCHAR";
      default:
        return "TEXT";
    }
  }
  std::string auto_id_column() const override { return "ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"; }

  Status execute(const std::string& sql, const std::vector<Param>& params, ResultSet* out) override {
    std::string first;
    if (!one_statement(sql, &first)) return Status::Error(kRefused, "more than one statement");
    if (!in_transaction()) return run(conn_, prepared_, sql, params, out);
    if (!out) {
      drop_prefetched(table_of(sql));  // a write: what was read ahead of its table may be old
      if (defer_) {
        queue(Kind::Write, sql, params);
        return Status::OK();
      }
    } else {
      Status st;
      if (take(key_of(sql, params), out, &st)) return st;
    }
    const Own own{&sql, &params, out, false};
    return send(&own, "", true);
  }

  // Inside a transaction a statement that gives rows may be sent ahead: it
  // travels with the next statement that waits for an answer, and the same
  // statement with the same values, asked for later, takes that answer. A
  // write drops every answer read ahead of its table, so a read never sees a
  // row older than the writes before it. A statement sent ahead that fails
  // is forgotten: asked for, it runs again and gives its own failure there.
  // Outside a transaction it goes with the next begin(), and is read inside
  // that transaction.
  void prefetch_row(const std::string& sql, const std::vector<Param>& params) override {
    if (in_transaction())
      queue(Kind::Rows, sql, params);
    else
      next_tx_.push_back(make_ahead(Kind::Rows, sql, params));
  }
  // A hold sent ahead: its failure shows at the statement it travels with.
  void prefetch_hold(const std::string& sql, const std::vector<Param>& params) override {
    if (in_transaction()) queue(Kind::Hold, sql, params);
  }
  // A read-only statement of the procedure's, sent ahead in its read-only
  // savepoint; query() of the same text takes its answer.
  void prefetch_query(const std::string& sql) override {
    std::string first;
    if (!one_statement(sql, &first) || !same_word(first, "SELECT")) return;
    if (in_transaction())
      queue(Kind::Query, sql, {});
    else
      next_tx_.push_back(make_ahead(Kind::Query, sql, {}));
  }

  Status fetch_row(const std::string& sql, const std::vector<Param>& params, const TableDef& def, void* row,
                   bool* found, Misfits* misfits) override {
    if (in_transaction()) {
      ResultSet rs;
      Status st;
      if (take(key_of(sql, params), &rs, &st)) {
        *found = false;
        if (misfits) misfits->clear();
        if (!st.ok || rs.rows.empty()) return st;
        Cursor cur(&def, std::move(rs));
        cur.next(row);
        if (misfits) *misfits = cur.misfits();
        *found = true;
        return st;
      }
    }
    return Backend::fetch_row(sql, params, def, row, found, misfits);
  }

  void defer_writes(bool on) override { defer_ = on; }
  bool sends_ahead() const override { return true; }
  long held_writes() const override { return held_; }
  long failed_write() const override { return failed_write_; }

  // Sends what waits ahead and reads its answers.
  Status flush() override {
    if (ahead_.empty() && raw_.empty()) return Status::OK();
    return send(nullptr, "", true);
  }

  Status query(const std::string& sql, ResultSet* out) override {
    std::string first;
    if (!one_statement(sql, &first)) return Status::Error(kRefused, "more than one statement");
    if (!same_word(first, "SELECT")) return Status::Error(kRefused, "statement is not read-only");
    if (in_transaction()) {
      // In a read-only savepoint, rolled back after the read so that the
      // open transaction is read-write again; what waits ahead goes first.
      Status st;
      if (take(query_key(sql), out, &st)) return st;
      const Own own{&sql, nullptr, out, true};
      return send(&own, "", true);
    }
    size_t failed = 0;
    Status st = pipeline(conn_, {{"BEGIN READ ONLY"}, {sql.c_str(), nullptr, out}, {"COMMIT"}}, &failed);
    if (!st.ok && failed >= 1) simple(conn_, "ROLLBACK");
    return st;
  }

  Status begin(int lock_wait_ms) override {
    if (in_transaction()) return Status::Error(kRefused, "a transaction is already open");
    // Read committed: a statement that waited for a row another run held
    // reads that row as the other run committed it. lock_timeout 0 would
    // mean no limit at all; the shortest wait is 1 ms.
    lock_wait_ms_ = lock_wait_ms > 0 ? lock_wait_ms : 1;
    if (!next_tx_.empty()) {
      // The reads sent ahead for this transaction go with its beginning; a
      // failure of the beginning is this call's, theirs is theirs.
      raw_ = {"BEGIN ISOLATION LEVEL READ COMMITTED",
              "SET LOCAL lock_timeout = '" + std::to_string(lock_wait_ms_) + "ms'"};
      ahead_.swap(next_tx_);
      next_tx_.clear();
      Status st = send(nullptr, "", true);
      if (!st.ok) {
        drop_ahead();
        raw_.clear();
        if (in_transaction()) simple(conn_, "ROLLBACK");
      }
      tx_ = st.ok;
      return st;
    }
    std::string sql =
        "BEGIN ISOLATION LEVEL READ COMMITTED; SET LOCAL lock_timeout = '" + std::to_string(lock_wait_ms_) + "ms'";
    ++trips_;
    Status st = simple(conn_, sql.c_str());
    if (!st.ok && in_transaction()) simple(conn_, "ROLLBACK");
    tx_ = st.ok;
    return st;
  }

  Status commit() override {
    tx_ = false;
    PGTransactionStatusType ts = PQtransactionStatus(conn_);
    if (ts == PQTRANS_INERROR) {
      simple(conn_, "ROLLBACK");
      return Status::Error(kDriverError, "the transaction had failed and was rolled back");
    }
    if (ts != PQTRANS_INTRANS) return Status::Error(kRefused, "no transaction is open");
    // Reads sent ahead and never asked for are not sent at all.
    arrived_.clear();
    ahead_.erase(std::remove_if(ahead_.begin(), ahead_.end(), [](const Ahead& a) { return !a.changes; }), ahead_.end());
    if (!ahead_.empty() || !raw_.empty()) {
      // Writes held back go with the commit; if one fails the commit is
      // skipped and the transaction rolled back, so they need no savepoint.
      Status st = send(nullptr, "COMMIT", false);
      if (!st.ok && in_transaction()) simple(conn_, "ROLLBACK");
      return st;
    }
    ++trips_;
    PGresult* r = PQexec(conn_, "COMMIT");
    Status st = result_ok(r) ? Status::OK() : error(conn_, r);
    // COMMIT of a failed transaction answers ROLLBACK without an error.
    if (st.ok && std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0)
      st = Status::Error(kDriverError, "the transaction had failed and was rolled back");
    PQclear(r);
    return st;
  }

  Status rollback() override {
    tx_ = false;
    drop_ahead();
    raw_.clear();
    if (!in_transaction()) return Status::OK();
    ++trips_;
    return simple(conn_, "ROLLBACK");
  }

  bool execute_outside(const std::string& sql, const std::vector<Param>& params, Status* st) override {
    if (outside_ && PQstatus(outside_) != CONNECTION_OK) {
      PQfinish(outside_);
      outside_ = nullptr;
    }
    if (!outside_) {
      Status cs;
      outside_ = connect(address_, &cs);
      outside_prepared_.clear();
      // Without a second connection the generic layer keeps the write and
      // makes it when the transaction ends.
      if (!outside_) return false;
    }
    std::string first;
    if (!one_statement(sql, &first)) {
      *st = Status::Error(kRefused, "more than one statement");
      return true;
    }
    *st = run(outside_, outside_prepared_, sql, params, nullptr);
    return true;
  }

  std::string insert_if_absent_sql(const std::string& insert) const override {
    return insert + " ON CONFLICT DO NOTHING";
  }
  // Rows are locked one by one: a second run holding the row makes this
  // wait, and the reads after it see the row as that run committed it.
  std::string hold_sql(const std::string& table, const std::string& where) const override {
    return "SELECT 1 FROM " + table + where + " FOR UPDATE";
  }
  std::string next_number_sql(const std::string& table, const std::string& column,
                              const std::string& where) const override {
    return "UPDATE " + table + " SET " + column + " = " + column + " + 1" + where + " RETURNING " + column;
  }
  // A savepoint of the caller's runs by itself, outside the per-statement
  // savepoint, whose release would take it along.
  Status savepoint(Savepoint op, const std::string& name) override {
    if (!in_transaction()) return Status::Error(kRefused, "no transaction is open");
    const char* verb = op == Savepoint::Set       ? "SAVEPOINT "
                       : op == Savepoint::Release ? "RELEASE SAVEPOINT "
                                                  : "ROLLBACK TO SAVEPOINT ";
    const std::string sql = verb + name;
    if (op == Savepoint::RollbackTo) {
      // What waits ahead came after the savepoint: undone unsent.
      drop_ahead();
    } else if (std::none_of(ahead_.begin(), ahead_.end(), [](const Ahead& a) { return a.changes; })) {
      // Setting or releasing waits for no answer: it goes first with the
      // next statement that waits (a failure shows there, or at the commit);
      // nothing that changes rows waits before it, and reads do not mind it.
      raw_.push_back(sql);
      return Status::OK();
    }
    // After what waits ahead, outside its savepoint (whose release would
    // take this one along).
    return send(nullptr, sql, true);
  }

  long round_trips() const override { return trips_; }

  // The server is gone when the run's own connection is.
  bool lost(const Status& st) override { return !st.ok && PQstatus(conn_) != CONNECTION_OK; }

  bool has_table(const std::string& name) override {
    ResultSet rs;
    Param p;
    p.text = name;
    Status st = run(conn_, prepared_,
                    "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                    "AND tablename = lower($1)",
                    {p}, &rs);
    return st.ok && !rs.rows.empty();
  }

  Status catalog(Catalog* out) override {
    *out = Catalog();
    ResultSet rs;
    Status st = run(conn_, prepared_,
                    "SELECT c.relkind::text, c.relname::text, a.attname::text FROM pg_catalog.pg_class c "
                    "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND c.relkind = 'r' "
                    "AND a.attnum > 0 AND NOT a.attisdropped "
                    "WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema()) "
                    "AND c.relkind IN ('r', 'i')",
                    {}, &rs);
    if (!st.ok) return st;
    auto upper = [](std::string s) {
      for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      return s;
    };
    for (const auto& r : rs.rows) {
      const std::string name = upper(r[1].value_or(""));
      if (r[0].value_or("") == "i") {
        out->indexes.insert(name);
      } else {
        auto& cols = out->columns[name];
        if (r[2]) cols.insert(upper(*r[2]));
      }
    }
    // Primary keys and unique indexes over plain columns and every row.
    ResultSet keys;
    st = run(conn_, prepared_,
             "SELECT c.relname::text, i.indexrelid::text, a.attname::text FROM pg_catalog.pg_index i "
             "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
             "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = ANY (i.indkey) "
             "WHERE i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL "
             "AND c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema())",
             {}, &keys);
    if (!st.ok) return st;
    std::map<std::pair<std::string, std::string>, std::set<std::string>> by_index;
    for (const auto& r : keys.rows)
      by_index[{upper(r[0].value_or("")), r[1].value_or("")}].insert(upper(r[2].value_or("")));
    for (auto& [at, cols] : by_index) out->unique_keys[at.first].push_back(std::move(cols));
    return st;
  }

 private:
  bool in_transaction() const {
    PGTransactionStatusType ts = PQtransactionStatus(conn_);
    return ts == PQTRANS_INTRANS || ts == PQTRANS_INERROR;
  }

  // The status of a failed result: the driver's message, and our codes for
  // a lock that could not be had.
  Status error(PGconn* c, const PGresult* r) const {
    std::string msg = r ? trimmed(PQresultErrorMessage(r)) : "";
    if (msg.empty()) msg = trimmed(PQerrorMessage(c));
    if (msg.empty()) msg = "the PostgreSQL server gave no answer";
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && (std::strcmp(state, "55P03") == 0 || std::strcmp(state, "40P01") == 0)) {
      int wait = c == conn_ && tx_ ? lock_wait_ms_ : kWriteWaitMs;
      return Status::Error(kLockTimeout, "rows are locked by another run; waited " + std::to_string(wait) +
                                             " ms for them (" + msg + ")");
    }
    if (state && std::strcmp(state, "42601") == 0 && msg.find("multiple commands") != std::string::npos)
      return Status::Error(kRefused, "more than one statement (" + msg + ")");
    return Status::Error(kDriverError, msg);
  }

  // A statement without parameters, or several separated by ";", of our own.
  static Status simple(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    Status st;
    if (!result_ok(r)) {
      std::string msg = r ? trimmed(PQresultErrorMessage(r)) : "";
      st = Status::Error(kDriverError, msg.empty() ? trimmed(PQerrorMessage(c)) : msg);
    }
    PQclear(r);
    return st;
  }

  // One statement in autocommit, prepared the first time it runs.
  Status run(PGconn* c, Prepared& prepared, const std::string& sql, const std::vector<Param>& params,
             ResultSet* out) const {
    Bound b(params);
    const int n = static_cast<int>(params.size());
    bool fresh = false;
    const std::string* name = prepared.name_for(sql, b.types, &fresh);
    ++trips_;
    if (fresh) {
      ++trips_;
      PGresult* r = PQprepare(c, name->c_str(), sql.c_str(), n, b.types.data());
      Status st = result_ok(r) ? Status::OK() : error(c, r);
      PQclear(r);
      if (!st.ok) return st;
      prepared.keep();
    }
    PGresult* r = name ? PQexecPrepared(c, name->c_str(), n, b.values.data(), nullptr, nullptr, 0)
                       : PQexecParams(c, sql.c_str(), n, b.types.data(), b.values.data(), nullptr, nullptr, 0);
    Status st = result_ok(r) ? Status::OK() : error(c, r);
    if (st.ok) read_rows(r, out);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const bool stale = !st.ok && name && !fresh && state && state == kStalePlan;
    PQclear(r);
    if (stale) {
      prepared.forget(*name);
      return run(c, prepared, sql, params, out);
    }
    return st;
  }

  // Sends the commands in one round trip and reads their results; the
  // server skips every command after the first that fails, whose index goes
  // to *failed.
  Status pipeline(PGconn* c, const std::vector<Command>& cmds, size_t* failed, std::string* state = nullptr) const {
    ++trips_;
    *failed = cmds.size();
    if (PQenterPipelineMode(c) != 1) return Status::Error(kDriverError, trimmed(PQerrorMessage(c)));
    std::vector<Bound> bound;
    bound.reserve(cmds.size());
    Status st;
    size_t sent = 0;
    for (const Command& cmd : cmds) {
      static const std::vector<Param> none;
      const std::vector<Param>& params = cmd.params ? *cmd.params : none;
      bound.emplace_back(params);
      const Bound& b = bound.back();
      const int n = static_cast<int>(params.size());
      int sent_ok = cmd.op == Op::Prepare ? PQsendPrepare(c, cmd.name, cmd.sql, n, b.types.data())
                    : cmd.op == Op::Execute
                        ? PQsendQueryPrepared(c, cmd.name, n, b.values.data(), nullptr, nullptr, 0)
                        : PQsendQueryParams(c, cmd.sql, n, b.types.data(), b.values.data(), nullptr, nullptr, 0);
      if (sent_ok != 1) {
        st = Status::Error(kDriverError, trimmed(PQerrorMessage(c)));
        *failed = sent;
        break;
      }
      ++sent;
    }
    bool synced = PQpipelineSync(c) == 1;
    if (!synced && st.ok) {
      st = Status::Error(kDriverError, trimmed(PQerrorMessage(c)));
      *failed = 0;
    }
    // Each command's results end with a null; the sync's result ends all.
    size_t index = 0;
    int idle = 0;
    for (;;) {
      PGresult* r = PQgetResult(c);
      if (!r) {
        if (index < sent) {
          ++index;
          continue;
        }
        if (!synced || PQstatus(c) != CONNECTION_OK || ++idle > 2) break;
        continue;
      }
      ExecStatusType s = PQresultStatus(r);
      if (s == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      if (s == PGRES_PIPELINE_ABORTED) {
        // skipped after an earlier failure
      } else if (!result_ok(r)) {
        if (st.ok) {
          st = error(c, r);
          *failed = index;
          const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
          if (state && code) *state = code;
        }
      } else if (index < cmds.size()) {
        read_rows(r, cmds[index].out);
      }
      PQclear(r);
    }
    PQexitPipelineMode(c);
    if (PQstatus(c) != CONNECTION_OK && st.ok) {
      st = Status::Error(kDriverError,
                         "the connection to the PostgreSQL server was lost: " + trimmed(PQerrorMessage(c)));
      *failed = 0;
    }
    return st;
  }

  // Undoes a failed statement inside the transaction, which stays open.
  void undo(const std::string& savepoint) {
    ++trips_;
    std::string sql = "ROLLBACK TO SAVEPOINT " + savepoint + "; RELEASE SAVEPOINT " + savepoint;
    simple(conn_, sql.c_str());
  }

  // Creates the first schema of the search path when it does not exist, so
  // that an address naming a schema of its own gets it.
  static Status ensure_schema(PGconn* c) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      PGresult* r = PQexec(c, "SELECT current_schema(), current_setting('search_path')");
      if (!result_ok(r) || PQntuples(r) != 1) {
        Status st = Status::Error(kDriverError, trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(c)));
        PQclear(r);
        return st;
      }
      bool exists = !PQgetisnull(r, 0, 0);
      std::string name = first_schema(PQgetvalue(r, 0, 1));
      PQclear(r);
      if (exists) return Status::OK();
      if (name.empty()) return Status::Error(kDriverError, "the search path names no schema to hold the tables");
      char* quoted = PQescapeIdentifier(c, name.data(), name.size());
      if (!quoted) return Status::Error(kDriverError, trimmed(PQerrorMessage(c)));
      std::string sql = std::string("CREATE SCHEMA IF NOT EXISTS ") + quoted;
      PQfreemem(quoted);
      // Two connections may create it at once; the loser looks again.
      Status st = simple(c, sql.c_str());
      if (!st.ok && attempt == 1) return st;
    }
    return Status::OK();
  }

  // What a statement sent ahead is: a write held back (no answer wanted;
  // its failure is the answer of the statement it travels with), a hold
  // (the same, with rows nobody reads), or a statement whose rows will be
  // asked for (a keyed fetch, a select, a counter the caller will take; one
  // that fails is forgotten and runs again when asked for), or a read-only
  // statement of the procedure's in its read-only savepoint.
  enum class Kind { Write, Hold, Rows, Query };
  struct Ahead {
    Kind kind = Kind::Rows;
    std::string sql;
    std::vector<Param> params;  // as values
    bool changes = false;       // it writes: nothing may be moved before it
    std::string key;            // Rows and Query: its statement and values
    std::string table;          // Rows: the table it reads
    bool stale = false;         // an answer a write made old
    long number = 0;            // Write: its number among the writes held back
    ResultSet rows;
  };
  // A statement of the caller's that waits for its answer.
  struct Own {
    const std::string* sql;
    const std::vector<Param>* params;  // null for a read-only statement of the procedure's
    ResultSet* out;
    bool read_only;
  };

  static std::string key_of(const std::string& sql, const std::vector<Param>& params) {
    std::string k = sql;
    for (const Param& given : params) {
      const Param p = given.value();
      k += '\x01';
      if (p.type == Type::Real) {
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof buf, p.real);
        k.append(buf, r.ptr);
      } else if (p.type == Type::Long || p.type == Type::Short || p.type == Type::Byte) {
        k += std::to_string(p.integer);
      } else {
        k += p.text;
      }
    }
    return k;
  }
  static std::string query_key(const std::string& sql) { return "\x02" + sql; }

  static bool changes_rows(const std::string& sql) {
    std::string first;
    one_statement(sql, &first);
    return !same_word(first, "SELECT");
  }

  static Ahead make_ahead(Kind kind, const std::string& sql, const std::vector<Param>& params) {
    Ahead a;
    a.kind = kind;
    a.sql = sql;
    for (const Param& p : params) a.params.push_back(p.value());
    a.changes = kind == Kind::Write || kind == Kind::Hold || (kind == Kind::Rows && changes_rows(sql));
    if (kind == Kind::Rows || kind == Kind::Query) {
      a.key = kind == Kind::Query ? query_key(sql) : key_of(sql, a.params);
      a.table = kind == Kind::Rows ? table_of(sql) : "";
    }
    return a;
  }

  void queue(Kind kind, const std::string& sql, const std::vector<Param>& params) {
    Ahead a = make_ahead(kind, sql, params);
    if (a.changes && kind == Kind::Rows) drop_prefetched(a.table);
    if (kind == Kind::Write) a.number = ++held_;
    ahead_.push_back(std::move(a));
  }

  // The answer of a statement sent ahead, sending it now when it still
  // waits; false when none was sent (or it failed ahead). A failure of a
  // write held back shows here.
  bool take(const std::string& key, ResultSet* out, Status* st) {
    auto waits = [&key](const Ahead& a) {
      return (a.kind == Kind::Rows || a.kind == Kind::Query) && !a.stale && a.key == key;
    };
    if (std::any_of(ahead_.begin(), ahead_.end(), waits)) {
      *st = flush();
      if (!st->ok) return true;
    }
    for (auto it = arrived_.begin(); it != arrived_.end(); ++it) {
      if (it->key != key) continue;
      if (out) *out = std::move(it->rows);
      arrived_.erase(it);
      *st = Status::OK();
      return true;
    }
    return false;
  }

  // Forgets what waits ahead unsent, and the answers not yet taken.
  void drop_ahead() {
    ahead_.clear();
    arrived_.clear();
  }

  // The table a statement of ours names: INSERT INTO T, UPDATE T, SELECT
  // * FROM T; empty for any other.
  static std::string table_of(const std::string& sql) {
    std::string_view v(sql);
    auto word = [&v]() {
      while (!v.empty() && space(v.front())) v.remove_prefix(1);
      size_t n = 0;
      while (n < v.size() && ident_char(v[n])) ++n;
      std::string w(v.substr(0, n));
      v.remove_prefix(n);
      for (char& c : w) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return w;
    };
    const std::string first = word();
    if (first == "UPDATE") return word();
    if (first == "INSERT") return word() == "INTO" ? word() : "";
    if (first == "SELECT") {
      while (!v.empty() && space(v.front())) v.remove_prefix(1);
      if (v.empty() || v.front() != '*') return "";
      v.remove_prefix(1);
      return word() == "FROM" ? word() : "";
    }
    return "";
  }

  // Drops what was read ahead of `table` (of every table when empty).
  void drop_prefetched(const std::string& table = "") {
    auto old = [&table](const Ahead& a) {
      return a.kind == Kind::Query || table.empty() || a.table.empty() || a.table == table;
    };
    arrived_.erase(std::remove_if(arrived_.begin(), arrived_.end(), old), arrived_.end());
    for (Ahead& a : ahead_)
      if (!a.changes && old(a)) a.stale = true;
  }

  // One round trip: the savepoint commands that wait for nothing, then in
  // one savepoint of the batch (when `guarded`) what waits ahead and `own`,
  // then `tail` (a command of the caller's that must come after the batch:
  // a savepoint of its own, or the commit).
  //
  // One savepoint for the whole batch, not one per statement: when a
  // statement fails the batch is rolled back to it, and what the failure
  // does not concern is sent again, so that every statement still behaves
  // as if it ran alone. A read sent ahead that failed is forgotten (asked
  // for, it runs again and fails there); a failed write held back or hold
  // is the answer, and what went with it stays undone; a failed `own` is
  // the answer, and what went before it is sent again. A statement whose
  // prepared plan no longer fits its table is prepared again.
  Status send(const Own* own, const std::string& tail, bool guarded) {
    failed_write_ = 0;
    std::vector<std::string> raw;
    raw.swap(raw_);
    std::vector<Ahead> items;
    items.swap(ahead_);
    bool own_failed = false;
    Status own_status;
    constexpr long kFrame = -1, kOwn = -2;
    for (int round = 0;; ++round) {
      const bool with_own = own && !own_failed;
      std::vector<Command> cmds;
      std::vector<long> owner;        // the item of each command, or kOwn, or kFrame
      std::deque<std::string> names;  // of the prepared statements, while the commands point at them
      std::vector<std::pair<size_t, std::string>> fresh;  // where each statement is prepared, and its name
      std::vector<const std::string*> prepared_as(items.size() + 1, nullptr);  // names of those run prepared
      auto add = [&](const Command& c, long who) {
        cmds.push_back(c);
        owner.push_back(who);
      };
      auto add_statement = [&](const std::string& sql, const std::vector<Param>& params, ResultSet* out, long who) {
        bool is_fresh = false;
        const std::string* name = prepared_.name_for(sql, types_of(params), &is_fresh);
        if (!name) {
          add({sql.c_str(), &params, out}, who);
          return;
        }
        names.push_back(*name);
        const char* n = names.back().c_str();
        if (is_fresh) {
          prepared_.keep();  // forgotten again below if the prepare does not get through
          fresh.emplace_back(cmds.size(), names.back());
          add({sql.c_str(), &params, nullptr, Op::Prepare, n}, who);
        } else {
          prepared_as[who == kOwn ? items.size() : static_cast<size_t>(who)] = &names.back();
        }
        add({nullptr, &params, out, Op::Execute, n}, who);
      };
      auto add_read_only = [&](const std::string& sql, ResultSet* out, long who) {
        add({"SAVEPOINT trv07_read"}, who);
        add({"SET LOCAL transaction_read_only = on"}, who);
        add({sql.c_str(), nullptr, out}, who);
        add({"ROLLBACK TO SAVEPOINT trv07_read"}, who);
        add({"RELEASE SAVEPOINT trv07_read"}, who);
      };
      for (const std::string& r : raw) add({r.c_str()}, kFrame);
      const size_t opened = cmds.size();
      const bool frame = guarded && (!items.empty() || with_own);
      if (frame) add({"SAVEPOINT trv07_batch"}, kFrame);
      // A read that comes again in the same round trip, with nothing that
      // changes rows between, is sent once and its answer given to both:
      // the second read then happened at the same moment as the first.
      std::vector<long> copy_of(items.size(), -1);
      {
        std::map<std::string, size_t> first;
        for (size_t i = 0; i < items.size(); ++i) {
          const Ahead& a = items[i];
          if (a.changes) {
            first.clear();
            continue;
          }
          auto [it, fresh_key] = first.emplace(a.key, i);
          if (!fresh_key) copy_of[i] = static_cast<long>(it->second);
        }
      }
      for (size_t i = 0; i < items.size(); ++i) {
        Ahead& a = items[i];
        a.rows = ResultSet();
        if (copy_of[i] >= 0) continue;
        if (a.kind == Kind::Query)
          add_read_only(a.sql, &a.rows, static_cast<long>(i));
        else
          add_statement(a.sql, a.params, a.kind == Kind::Write ? nullptr : &a.rows, static_cast<long>(i));
      }
      static const std::vector<Param> none;
      if (with_own) {
        if (own->read_only)
          add_read_only(*own->sql, own->out, kOwn);
        else
          add_statement(*own->sql, own->params ? *own->params : none, own->out, kOwn);
      }
      if (frame) add({"RELEASE SAVEPOINT trv07_batch"}, kFrame);
      const size_t tail_at = cmds.size();
      if (!tail.empty()) add({tail.c_str()}, kFrame);

      size_t at = cmds.size();
      std::string state;
      Status st = cmds.empty() ? Status::OK() : pipeline(conn_, cmds, &at, &state);
      for (const auto& [i, name] : fresh)
        if (!st.ok && i >= at) prepared_.forget(name);  // not prepared after all
      auto arrive = [this, &items, &copy_of]() {
        for (size_t i = 0; i < items.size(); ++i)
          if (copy_of[i] >= 0) items[i].rows = items[static_cast<size_t>(copy_of[i])].rows;
        for (Ahead& a : items)
          if ((a.kind == Kind::Rows || a.kind == Kind::Query) && !a.stale) arrived_.push_back(std::move(a));
      };
      if (st.ok) {
        arrive();
        return own_failed ? own_status : st;
      }
      if (at < opened || at >= cmds.size()) return st;  // a savepoint command of the caller's: nothing after ran
      raw.clear();                                      // sent, and not undone by the batch's savepoint
      if (at >= tail_at) {
        arrive();  // the batch got through; the tail did not
        return st;
      }
      // Inside the batch. Unguarded (the commit) the transaction is lost.
      if (!frame || owner[at] == kFrame) return st;
      undo("trv07_batch");
      const long who = owner[at];
      const size_t slot = who == kOwn ? items.size() : static_cast<size_t>(who);
      if (state == kStalePlan && prepared_as[slot] && round < 8) {
        prepared_.forget(*prepared_as[slot]);  // prepared again on the next round
        continue;
      }
      if (who == kOwn) {
        own_failed = true;
        own_status = st;
        if (items.empty()) return st;
        continue;
      }
      const Ahead& failed = items[slot];
      if (failed.kind == Kind::Write) failed_write_ = failed.number;
      if (failed.kind == Kind::Write || failed.kind == Kind::Hold) return st;
      // Forgotten with the reads that were to share its answer.
      std::vector<Ahead> kept;
      for (size_t i = 0; i < items.size(); ++i)
        if (static_cast<long>(i) != who && copy_of[i] != who) kept.push_back(std::move(items[i]));
      items.swap(kept);
    }
  }

  // The types of a statement's values, as Bound gives them.
  static std::vector<Oid> types_of(const std::vector<Param>& params) {
    std::vector<Oid> t;
    t.reserve(params.size());
    for (const Param& p : params) t.push_back(type_oid(p.type));
    return t;
  }

  std::string address_;
  PGconn* conn_;
  PGconn* outside_ = nullptr;  // autocommit, for writes outside the transaction
  Prepared prepared_, outside_prepared_;
  int lock_wait_ms_ = 1;
  bool tx_ = false;  // begun here and not yet ended
  mutable long trips_ = 0;
  bool defer_ = false;            // writes inside the transaction wait for the next answer
  std::vector<Ahead> ahead_;      // sent with the next statement that waits
  std::vector<Ahead> arrived_;    // answers read ahead, not taken yet
  std::vector<std::string> raw_;  // savepoint commands that wait for nothing, sent first
  std::vector<Ahead> next_tx_;    // reads sent ahead for the next transaction, sent with its beginning
  long held_ = 0;                 // writes held back so far
  long failed_write_ = 0;         // the one whose failure the last round trip gave
};

}  // namespace

bool is_postgres_address(const std::string& address) {
  if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) return true;
  // The key=value form ("host=... dbname=..."): it begins with a keyword and
  // "=", which no database file's name does.
  size_t i = address.find_first_not_of(" \t");
  if (i == std::string::npos || !std::isalpha(static_cast<unsigned char>(address[i]))) return false;
  while (i < address.size() && (std::isalnum(static_cast<unsigned char>(address[i])) || address[i] == '_')) ++i;
  while (i < address.size() && (address[i] == ' ' || address[i] == '\t')) ++i;
  return i < address.size() && address[i] == '=';
}

std::unique_ptr<Backend> open_postgres(const std::string& address, Status* st) {
  const ParsedAddress parsed(address);
  if (!parsed.options) {
    *st = Status::Error(kRefused, "the PostgreSQL address cannot be read (see the libpq connection string forms)");
    return nullptr;
  }
  if (parsed.has_password()) {
    *st = Status::Error(kRefused,
                        "a password in the database address is refused; give it through PGPASSWORD or ~/.pgpass");
    return nullptr;
  }
  PGconn* c = PostgresBackend::connect(address, st);
  if (!c) return nullptr;
  *st = Status::OK();
  return std::make_unique<PostgresBackend>(address, c);
}

}  // namespace db
