/*
 * Passes database calls on to a wrapped backend while writing the statements as text records to a
 * stdio stream, and parses such records back one at a time. A statement sent ahead is recorded
 * when it is issued and its key is kept; the later fetch that matches the key adds at most a Wait
 * record, and only if the backend's round trip count moved. Row and query prefetches made outside
 * a transaction are held and written right after the next Begin record. Writer and reader share
 * one layout, so a change to either side needs the same change in the other.
 */
#include "bench/statement_log.h"

#include <cstdlib>
#include <tuple>

namespace statement_log {
namespace {

// The length goes first so that the text may itself hold blanks or newlines: "SELECT 1" is written
// as 8, a newline, the text and a newline. An empty text is 0 followed by two newlines.
void put_text(std::FILE* out, const std::string& s) {
  std::fprintf(out, "%zu\n", s.size());
  std::fwrite(s.data(), 1, s.size(), out);
  std::fputc('\n', out);
}

// Header first (kind, number of parameters, rows flag), then the SQL, then one type letter and
// text per parameter. A commit is "C 0 0 0" followed by two newlines.
void put(std::FILE* out, Kind kind, const std::string& sql, const std::vector<db::Param>& params, bool rows) {
  std::fprintf(out, "%c %zu %d ", static_cast<char>(kind), params.size(), rows ? 1 : 0);
  put_text(out, sql);
  for (const db::Param& given : params) {
    const db::Param p = given.value();
    std::string v;
    char c;
    switch (p.type) {
      case db::Type::Real: {
        char buf[40];
        // 17 significant digits are enough for strtod in read() to return the same double; 0.1 is
        // written as 0.10000000000000001. The longest such text has 24 characters, so the buffer
        // holds it.
        std::snprintf(buf, sizeof buf, "%.17g", p.real);
        v = buf, c = 'R';
        break;
      }
      case db::Type::Long:
      case db::Type::Short:
      case db::Type::Byte:
        // The three integer types share one letter, so the width is lost: read() returns each of
        // them as Long.
        v = std::to_string(p.integer), c = 'I';
        break;
      default:
        v = p.text, c = 'T';
    }
    std::fprintf(out, "%c ", c);
    put_text(out, v);
  }
}

bool get_text(std::FILE* in, std::string* s) {
  size_t n = 0;
  // The newline is taken with fgetc and not through the format, because whitespace in a scanf
  // format would also swallow blanks at the start of the text.
  if (std::fscanf(in, "%zu", &n) != 1 || std::fgetc(in) != '\n') return false;
  s->resize(n);
  if (n && std::fread(s->data(), 1, n, in) != n) return false;
  // The closing newline confirms the length: a wrong count would normally land on some other
  // character.
  return std::fgetc(in) == '\n';
}

// Owns the real backend but only borrows the stream. in_tx_ follows the calls to begin, commit and
// rollback, whatever status they return.
class Recording : public db::Backend {
 public:
  Recording(std::unique_ptr<db::Backend> real, std::FILE* out) : real_(std::move(real)), out_(out) {}

  std::string kind() const override { return real_->kind(); }
  // The record is written before the call, so a statement that fails is in the log too. The rows
  // flag is 0 only for a write without a result set, while writes are deferred, inside a
  // transaction, on a backend that sends ahead.
  db::Status execute(const std::string& sql, const std::vector<db::Param>& params, db::ResultSet* out) override {
    if (!out) forget_ahead_of(sql);  // a write: what was read ahead of its table is read again
    if (out && taken(key(sql, params))) return waited([&] { return real_->execute(sql, params, out); });
    // A write held back is not waited for; any other statement is.
    put(out_, Kind::Execute, sql, params, out != nullptr || !(defer_ && in_tx_ && real_->sends_ahead()));
    return real_->execute(sql, params, out);
  }
  db::Status query(const std::string& sql, db::ResultSet* out) override {
    // The "Q" in front is the same one prefetch_query() adds; it lets forget_ahead_of() tell
    // queries from row fetches.
    if (taken("Q" + sql)) return waited([&] { return real_->query(sql, out); });
    put(out_, Kind::Query, sql, {}, true);
    return real_->query(sql, out);
  }
  std::string placeholder(int n) const override { return real_->placeholder(n); }
  std::string column_type(db::Type t) const override { return real_->column_type(t); }
  std::string auto_id_column() const override { return real_->auto_id_column(); }
  db::Status begin(int lock_wait_ms) override {
    in_tx_ = true;
    put(out_, Kind::Begin, std::to_string(lock_wait_ms), {}, false);
    // What was sent ahead for this transaction goes with its beginning.
    for (const auto& [kind, sql, params] : for_begin_) put(out_, kind, sql, params, false);
    // Noted before the list is emptied, since the Wait below is due only when statements travelled
    // with this beginning. Their keys stay in ahead_, so the fetches that follow still find them.
    const bool ahead = !for_begin_.empty();
    for_begin_.clear();
    const long before = real_->round_trips();
    db::Status st = real_->begin(lock_wait_ms);
    if (ahead && real_->round_trips() != before) put(out_, Kind::Wait, "", {}, true);
    return st;
  }
  db::Status commit() override {
    in_tx_ = false;
    // Answers not taken by the end of the transaction are forgotten, so the same statement issued
    // later is recorded in full.
    ahead_.clear();
    put(out_, Kind::Commit, "", {}, false);
    return real_->commit();
  }
  db::Status rollback() override {
    in_tx_ = false;
    ahead_.clear();
    put(out_, Kind::Rollback, "", {}, false);
    return real_->rollback();
  }
  bool execute_outside(const std::string& sql, const std::vector<db::Param>& params, db::Status* st) override {
    // Here the call comes first, because a record is due only when the backend reports that it
    // took the write on.
    const bool done = real_->execute_outside(sql, params, st);
    if (done) put(out_, Kind::Outside, sql, params, false);
    return done;
  }
  bool has_table(const std::string& name) override { return real_->has_table(name); }
  bool lost(const db::Status& st) override { return real_->lost(st); }
  db::Status catalog(db::Catalog* out) override { return real_->catalog(out); }
  db::Status add_auto_id(const std::string& table) override { return real_->add_auto_id(table); }
  std::string insert_if_absent_sql(const std::string& insert) const override {
    return real_->insert_if_absent_sql(insert);
  }
  std::string hold_sql(const std::string& table, const std::string& where) const override {
    return real_->hold_sql(table, where);
  }
  std::string next_number_sql(const std::string& table, const std::string& column,
                              const std::string& where) const override {
    return real_->next_number_sql(table, column, where);
  }
  db::Status savepoint(Savepoint op, const std::string& name) override {
    const char* verb = op == Savepoint::Set       ? "SAVEPOINT "
                       : op == Savepoint::Release ? "RELEASE SAVEPOINT "
                                                  : "ROLLBACK TO SAVEPOINT ";
    // As at a transaction end, nothing read ahead is counted on after a partial rollback; the next
    // fetch is recorded as a new statement.
    if (op == Savepoint::RollbackTo) ahead_.clear();
    // Setting and releasing wait for nothing; rolling back is sent at once.
    put(out_, Kind::Savepoint, verb + name, {}, op == Savepoint::RollbackTo);
    return real_->savepoint(op, name);
  }
  long round_trips() const override { return real_->round_trips(); }

  // Sent ahead: recorded where it is sent, without a wait; the fetch that
  // takes its answer is a wait.
  void prefetch_row(const std::string& sql, const std::vector<db::Param>& params) override {
    if (in_tx_)
      put(out_, Kind::Execute, sql, params, false);
    else
      for_begin_.push_back({Kind::Execute, sql, params});
    // Remembered in both cases. A statement sent ahead twice has two entries, and each fetch takes
    // one.
    ahead_.push_back(key(sql, params));
    real_->prefetch_row(sql, params);
  }
  // No key is kept, so no later fetch is matched to it, and it is recorded at once even outside a
  // transaction.
  void prefetch_hold(const std::string& sql, const std::vector<db::Param>& params) override {
    put(out_, Kind::Execute, sql, params, false);
    real_->prefetch_hold(sql, params);
  }
  void prefetch_query(const std::string& sql) override {
    if (in_tx_)
      put(out_, Kind::Query, sql, {}, false);
    else
      for_begin_.push_back({Kind::Query, sql, {}});
    ahead_.push_back("Q" + sql);
    real_->prefetch_query(sql);
  }
  db::Status fetch_row(const std::string& sql, const std::vector<db::Param>& params, const db::TableDef& def, void* row,
                       bool* found, db::Misfits* misfits) override {
    // A key dropped by a write or a transaction end counts as not sent ahead, and the fetch is
    // then logged as a full Execute with a wait.
    if (taken(key(sql, params))) return waited([&] { return real_->fetch_row(sql, params, def, row, found, misfits); });
    put(out_, Kind::Execute, sql, params, true);
    return real_->fetch_row(sql, params, def, row, found, misfits);
  }
  void defer_writes(bool on) override {
    // Kept here as well because execute() needs it to decide the rows flag.
    defer_ = on;
    real_->defer_writes(on);
  }
  db::Status flush() override {
    // A flush has no record kind of its own; it shows up only as a Wait when it went to the
    // server.
    return waited([&] { return real_->flush(); });
  }
  bool sends_ahead() const override { return real_->sends_ahead(); }
  long held_writes() const override { return real_->held_writes(); }
  long failed_write() const override { return real_->failed_write(); }

 private:
  // Built from the SQL and the text, integer and real of every parameter, without looking at the
  // type. The text OP-1 with both numbers at zero adds byte 1, OP-1, byte 2 and 00. Prefetch and
  // fetch must pass equal values to match.
  static std::string key(const std::string& sql, const std::vector<db::Param>& params) {
    std::string k = sql;
    for (const db::Param& given : params) {
      const db::Param p = given.value();
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", p.real);
      k += '\x01' + p.text + '\x02' + std::to_string(p.integer) + buf;
    }
    return k;
  }

  // The table a statement names after its first words ("INSERT INTO T",
  // "UPDATE T", "SELECT * FROM T"); empty for any other.
  static std::string table_of(const std::string& sql) {
    for (const char* head : {"INSERT INTO ", "UPDATE ", "SELECT * FROM "}) {
      const std::string h = head;
      if (sql.compare(0, h.size(), h) != 0) continue;
      // The name ends at the first blank or parenthesis: in "INSERT INTO MCH(A)" it starts at 12,
      // ends at 15 and gives MCH. The heads match only in this exact case and spacing. Keys can be
      // passed too, since a key begins with its SQL.
      const size_t end = sql.find_first_of(" (", h.size());
      return sql.substr(h.size(), end == std::string::npos ? std::string::npos : end - h.size());
    }
    return "";
  }
  // As the backend does: a write drops the answers read ahead of its table.
  void forget_ahead_of(const std::string& write) {
    const std::string table = table_of(write);
    std::vector<std::string> kept;
    for (const std::string& k : ahead_) {
      const std::string t = k.compare(0, 1, "Q") == 0 ? "" : table_of(k);
      // Kept only if both tables are known and differ. A write to MCH drops "SELECT * FROM MCH"
      // and every "Q" entry but keeps "SELECT * FROM CIG"; a write of another form, such as a
      // DELETE, drops everything.
      if (!table.empty() && !t.empty() && t != table) kept.push_back(k);
    }
    ahead_.swap(kept);
  }

  // A statement sent ahead taking its answer: a wait where the answer was
  // still to come (the run went to the server for it), nothing where it
  // had come with an earlier round trip.
  template <class Call>
  db::Status waited(Call call) {
    const long before = real_->round_trips();
    db::Status st = call();
    // One Wait is written however many round trips the call took.
    if (real_->round_trips() != before) put(out_, Kind::Wait, "", {}, true);
    return st;
  }

  // True when the statement was sent ahead, and takes its answer now.
  bool taken(const std::string& k) {
    for (auto it = ahead_.begin(); it != ahead_.end(); ++it)
      if (*it == k) {
        // Erasing invalidates the iterator, so the loop must be left here. Only the first match
        // goes; a duplicate stays for the next fetch.
        ahead_.erase(it);
        return true;
      }
    return false;
  }

  std::unique_ptr<db::Backend> real_;
  std::FILE* out_;
  bool defer_ = false, in_tx_ = false;
  // Sent ahead outside a transaction: recorded with the next beginning.
  std::vector<std::tuple<Kind, std::string, std::vector<db::Param>>> for_begin_;
  std::vector<std::string> ahead_;  // fetches sent ahead, not yet taken
};

}  // namespace

std::unique_ptr<db::Backend> recording(std::unique_ptr<db::Backend> backend, std::FILE* out) {
  return std::make_unique<Recording>(std::move(backend), out);
}

// False with an empty *error is the normal end, false with a text is damage. In the second case *r
// may be partly filled.
bool read(std::FILE* in, Record* r, std::string* error) {
  error->clear();
  int c = std::fgetc(in);
  if (c == EOF) return false;
  size_t n = 0;
  int rows = 0;
  if (std::fscanf(in, " %zu %d ", &n, &rows) != 2 || !get_text(in, &r->sql)) {
    *error = "damaged statement log";
    return false;
  }
  r->kind = static_cast<Kind>(c);
  r->rows = rows != 0;
  // Starts from fresh parameters, so a Record reused from call to call carries no old values over.
  r->params.assign(n, db::Param{});
  for (db::Param& p : r->params) {
    int t = std::fgetc(in);
    std::string v;
    if (std::fgetc(in) != ' ' || !get_text(in, &v)) {
      *error = "damaged statement log";
      return false;
    }
    if (t == 'R') {
      p.type = db::Type::Real;
      p.real = std::strtod(v.c_str(), nullptr);
    } else if (t == 'I') {
      p.type = db::Type::Long;
      p.integer = std::strtoll(v.c_str(), nullptr, 10);
    } else {
      p.type = db::Type::Text;
      p.text = v;
    }
  }
  return true;
}

}  // namespace statement_log
