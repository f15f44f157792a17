// The host database: tables described by column lists over plain row buffers,
// keyed fetch, one SQL statement with row-by-row reading, add, write back, and
// transactions over a list of tables. One Database object is one connection;
// the host gives each thread its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace db {

// Outcome of a database operation. `code` is the driver's own error code
// (0 when ok), `message` the driver's message.
using Status = platform::Status;

// Codes of our own, beside the driver's codes.
constexpr int kNotFound = 35;     // no row for the key
constexpr int kLockTimeout = 40;  // a lock could not be had within the wait
constexpr int kRefused = 47;      // the layer refused the statement (not one read-only statement)

enum class Type { Text, Fixed, Real, Date, Long, Short, Byte, DateTime };

struct Column {
  std::string name;
  Type type;
  size_t offset;  // in the row buffer
  size_t size;    // bytes of the field in the row buffer
};

// An index of a table: over columns or expressions of them, unique or not,
// over every row or only those meeting a condition.
struct Index {
  std::string name;                // the index's own name in the database
  std::vector<std::string> parts;  // columns, or expressions over the columns
  bool unique = false;
  std::string where;                // the rows it covers; empty for all
  std::vector<std::string> labels;  // how a message names each part (duplicates), by default the part
};

struct TableDef {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> key;  // columns of the table's key, empty for none
  std::vector<Index> indexes;    // further indexes
  bool auto_id = false;          // an ID column of the database's own, not in the row buffer
  size_t row_size = 0;
  const Column* find(std::string_view column) const;
};

// One value as it crosses to the driver: given as it is, or a field of a row
// buffer that the driver reads straight from the buffer.
struct Param {
  Type type = Type::Text;
  std::string text;  // UTF-8, for texts, dates and date-times
  double real = 0;
  long long integer = 0;
  const Column* column = nullptr;  // when set: the value is this field of *row
  const void* row = nullptr;
  static Param field(const Column& c, const void* row) {
    Param p;
    p.type = c.type;
    p.column = &c;
    p.row = row;
    return p;
  }
  // The value as it is (a field read out of its row buffer).
  Param value() const;
  // A text of the host (Windows-1252) as a statement's value: UTF-8, without
  // its trailing blanks.
  static Param host_text(std::string_view cp1252);
  // A text already in UTF-8 (typed on the screen or the command line), as it is.
  static Param utf8(std::string text) {
    Param p;
    p.type = Type::Text;
    p.text = std::move(text);
    return p;
  }
};

// A field of a row buffer as a statement's value, read where it lies.
struct Field {
  const Column* column;
  const void* row;
};

// A text column of a result row as the host holds it: Windows-1252, without
// trailing blanks; NULL reads as empty.
std::string host_text(const std::optional<std::string>& value);

// Rows as the driver gives them: column names and texts (nullopt for NULL).
struct ResultSet {
  std::vector<std::string> names;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

// What the database holds: tables with their columns, and indexes; names
// upper-cased, since PostgreSQL keeps unquoted names in lower case.
struct Catalog {
  std::map<std::string, std::set<std::string>> columns;  // by table
  std::set<std::string> indexes;
  // The column sets that the database keeps unique in each table: its
  // primary key and its unique indexes over plain columns and all rows.
  std::map<std::string, std::vector<std::set<std::string>>> unique_keys;  // by table
  bool has_table(std::string_view table) const;
  bool has_column(std::string_view table, std::string_view column) const;
  bool has_index(std::string_view index) const;
  // True when the database keeps the given columns unique together: some
  // unique key of the table lies within them.
  bool keeps_unique(std::string_view table, const std::vector<std::string>& columns) const;
};

// What a driver must do; the generic layer builds all SQL text.
// A value of a row read that its field cannot hold as stored: a text longer
// than its field (trailing blanks not counted), which the field holds cut, or
// a date that is no day of the calendar, which the field holds as no date.
// `stored` is the value as stored, in Windows-1252: a key is never looked up
// by a cut value, and no day is made of an impossible date.
struct Misfit {
  std::string column;
  std::string stored;
  // A text with characters Windows-1252 cannot hold: the field holds its
  // best Windows-1252 form, and `stored` too.
  bool unheld = false;
};
using Misfits = std::vector<Misfit>;
// The misfit of a column whose stored value (UTF-8) its field could not hold.
Misfit misfit_of(const std::string& column, std::string_view utf8);

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string kind() const = 0;  // "sqlite" or "postgresql"
  // Runs one statement; rows, if any, into *out (which may be null).
  // More than one statement in `sql` is refused.
  virtual Status execute(const std::string& sql, const std::vector<Param>& params, ResultSet* out) = 0;
  // Runs one statement without rows whose values are all fields of row
  // buffers (an add, a write back). A driver that reads them straight from
  // their buffers does so; by default they go to execute() as Params.
  virtual Status execute_fields(const std::string& sql, const std::vector<Field>& fields);
  // Runs one statement that must only read.
  virtual Status query(const std::string& sql, ResultSet* out) = 0;
  virtual std::string placeholder(int n) const = 0;  // n from 1
  virtual std::string column_type(Type t) const = 0;
  virtual std::string auto_id_column() const = 0;
  // Adds the row-number column of auto_id_column() to an existing table,
  // numbering its rows in their order.
  virtual Status add_auto_id(const std::string& table) {
    return execute("ALTER TABLE " + table + " ADD COLUMN " + auto_id_column(), {}, nullptr);
  }
  virtual Status begin(int lock_wait_ms) = 0;
  virtual Status commit() = 0;
  virtual Status rollback() = 0;
  // Writes outside the open transaction: a backend that can make them on
  // a second connection does so and returns true; otherwise the generic
  // layer keeps them and applies them when the transaction ends.
  virtual bool execute_outside(const std::string& sql, const std::vector<Param>& params, Status* st) {
    (void)sql, (void)params, (void)st;
    return false;
  }
  // Runs one statement and reads its first row into *row (columns matched
  // by name, the other columns cleared); *found when there was one.
  // *misfits receives the values that did not fit their fields.
  virtual Status fetch_row(const std::string& sql, const std::vector<Param>& params, const TableDef& def, void* row,
                           bool* found, Misfits* misfits);
  // True when the database holds the host's tables.
  virtual bool has_table(const std::string& name) = 0;
  // Sending ahead, for a backend whose answers cost a round trip: a keyed
  // fetch announced now travels with the next statement that waits; with
  // writes deferred, a write inside the transaction does too, and its
  // failure shows at flush() (or at the next statement that waits, or the
  // commit, which it then prevents). An embedded backend does neither.
  virtual void prefetch_row(const std::string& sql, const std::vector<Param>& params) { (void)sql, (void)params; }
  // A hold sent ahead (its failure shows where it is sent), and a read-only
  // statement of the procedure's whose rows query() will ask for.
  virtual void prefetch_hold(const std::string& sql, const std::vector<Param>& params) { (void)sql, (void)params; }
  virtual void prefetch_query(const std::string& sql) { (void)sql; }
  virtual void defer_writes(bool on) { (void)on; }
  virtual Status flush() { return Status::OK(); }
  virtual bool sends_ahead() const { return false; }
  // Writes held back so far on this connection, counted from 1, and the
  // number of the one whose failure the last answer gave (0 for none).
  virtual long held_writes() const { return 0; }
  virtual long failed_write() const { return 0; }
  // Answers waited for from a database server so far (0 for an embedded one).
  virtual long round_trips() const { return 0; }

  // The dialect of the operations the generic layer offers beside plain
  // statements. `insert` is a whole INSERT of one row; `where` a WHERE
  // clause on the key with placeholders from 1.
  // An INSERT that does nothing when a row with the same key exists.
  virtual std::string insert_if_absent_sql(const std::string& insert) const = 0;
  // A statement that holds the key's row until the transaction ends and
  // gives one row when it exists.
  virtual std::string hold_sql(const std::string& table, const std::string& where) const = 0;
  // A statement that adds 1 to `column` and gives its new value as its one
  // row, none when the row does not exist.
  virtual std::string next_number_sql(const std::string& table, const std::string& column,
                                      const std::string& where) const = 0;
  enum class Savepoint { Set, Release, RollbackTo };
  // Sets, releases or rolls back to a savepoint of the open transaction.
  virtual Status savepoint(Savepoint op, const std::string& name) = 0;
  // Every table of the database with its columns, and every index, in one read.
  virtual Status catalog(Catalog* out) = 0;
  // True when `st`, the outcome of a write that failed, means the database
  // can take no more writes at all (the server is gone, the file became
  // read-only or unreadable, the disk is full), rather than one refusal.
  virtual bool lost(const Status& st) {
    (void)st;
    return false;
  }
};

// Reads rows of a statement one by one into a row buffer.
class Cursor {
 public:
  Cursor() = default;
  Cursor(const TableDef* def, ResultSet rs);
  // Fills *row with the next result row (columns matched by name; columns of
  // the table the result lacks are cleared). False at the end.
  bool next(void* row);
  // Fills *row with the k-th row after the current one without moving;
  // false when there is none.
  bool peek(size_t k, void* row) const;
  size_t size() const { return rs_.rows.size(); }
  // The values of the row last read that did not fit their fields.
  const Misfits& misfits() const { return misfits_; }

 private:
  const TableDef* def_ = nullptr;
  ResultSet rs_;
  std::vector<const Column*> map_;
  size_t pos_ = 0;
  Misfits misfits_;
};

class Database {
 public:
  explicit Database(std::unique_ptr<Backend> backend);
  ~Database();
  Backend& backend() { return *backend_; }

  // Creates the table (when it does not exist) with its indexes.
  Status create(const TableDef& def);
  // Adds a column to an existing table, holding blank or 0 in every row.
  Status add_column(const TableDef& def, const Column& column);
  // Adds the row-number column ID to an existing table of `def.auto_id`.
  Status add_auto_id(const TableDef& def) { return backend_->add_auto_id(def.name); }
  Status create_index(const TableDef& def, const Index& index);
  // Rows that break a unique index: one text per duplicated value, its
  // parts named by their labels ("bank 01, account 9, number 500: 2 rows").
  Status duplicates(const TableDef& def, const Index& index, std::vector<std::string>* found);
  // Fetch by the table's key, taken from *row; fills *row when found, and
  // *misfits (when given) with the values of the row that did not fit.
  Status fetch(const TableDef& def, void* row, bool* found, Misfits* misfits = nullptr);
  Status insert(const TableDef& def, const void* row);
  // The same, with `done` told the outcome once it is known: at once, or,
  // for a write outside the open transaction that the layer keeps until the
  // transaction ends, when it is applied.
  using WriteDone = std::function<void(const Status&)>;
  Status insert(const TableDef& def, const void* row, WriteDone done);
  // Writes *row back over the row whose key is taken from *key_row.
  Status update(const TableDef& def, const void* row, const void* key_row);
  // One read-only statement (Windows-1252 text); rows are read by the cursor.
  Status query(const TableDef& def, std::string_view sql_cp1252, Cursor* cursor);
  // The host layer's own statements (UTF-8, values bound as parameters).
  Status execute(const std::string& sql, const std::vector<Param>& params, ResultSet* out = nullptr);

  // Operations whose SQL differs between databases.
  // Holds the row whose key is in *row until the transaction ends: a second
  // run that holds it makes this wait (at most the transaction's lock wait).
  // *found tells whether the row exists.
  Status hold(const TableDef& def, const void* row, bool* found);
  // The same hold, sent ahead on a database server: it travels with the next
  // statement that waits (a fetch of the row, which tells whether it
  // exists), and its failure shows there.
  Status hold_ahead(const TableDef& def, const void* row);
  // Adds 1 to the whole-number `column` of the row whose key is in *row, in
  // one statement, and gives the new value; *found is false (and *value 0)
  // when there is no such row.
  Status next_number(const TableDef& def, const std::string& column, const void* row, long long* value, bool* found);
  // Adds *row unless a row with its key exists.
  Status insert_if_absent(const TableDef& def, const void* row);
  // Writes the named columns of *row into the row whose key is in *row.
  Status update_columns(const TableDef& def, const std::vector<std::string>& columns, const void* row);
  // The rows whose `column` equals the same column of *row, sorted by the
  // `order_by` columns; read by the cursor.
  Status select_where(const TableDef& def, const std::string& column, const void* row,
                      const std::vector<std::string>& order_by, Cursor* cursor);
  // Round trips saved on a database server. prefetch(): the fetch of the
  // key now in *row will come (its answer travels with the next statement
  // that waits). defer_writes(true): until flush(), writes inside the
  // transaction go with the next statement that waits; flush() sends them
  // and gives the first failure. Nothing changes on an embedded database.
  void prefetch(const TableDef& def, const void* row);
  // The same for other statements whose rows will be asked for with the
  // same values: select_where(), execute() with rows, query() of the same
  // text, and next_number(), whose counter then has moved: the caller takes
  // it or rolls the transaction (or a savepoint before it) back.
  void prefetch_where(const TableDef& def, const std::string& column, const void* row,
                      const std::vector<std::string>& order_by);
  void prefetch_execute(const std::string& sql, const std::vector<Param>& params);
  void prefetch_query(std::string_view sql_cp1252);
  void prefetch_next_number(const TableDef& def, const std::string& column, const void* row);
  void defer_writes(bool on) { backend_->defer_writes(on); }
  Status flush() { return backend_->flush(); }
  bool sends_ahead() const { return backend_->sends_ahead(); }
  // Writes held back so far (the last one's number), and the number of the
  // one whose failure the last answer gave: 0 when it was not a write held
  // back (or the database answers at once).
  long held_writes() const { return backend_->held_writes(); }
  long failed_write() const { return backend_->failed_write(); }

  // Savepoints of the open transaction (`name`: letters, digits and "_"):
  // what follows one can be undone while the transaction goes on.
  Status savepoint(const std::string& name);
  Status release_savepoint(const std::string& name);
  Status rollback_to_savepoint(const std::string& name);

  Status begin(const std::vector<std::string>& tables, int lock_wait_ms);
  Status commit();
  Status rollback();
  bool in_transaction() const { return in_tx_; }
  // True when a failed write's status means the database is lost (see Backend::lost).
  bool lost(const Status& st) { return !st.ok && backend_->lost(st); }

  // Clears a row buffer: texts empty (fixed texts blank), numbers 0.
  static void clear_row(const TableDef& def, void* row);
  static Param value_of(const Column& c, const void* row);
  // Stores a value into its field; false when it did not fit (a text longer
  // than the field, trailing blanks not counted, is cut; a date that is no
  // day of the calendar becomes no date).
  static bool set_value(const Column& c, void* row, const std::optional<std::string>& v);

 private:
  struct Pending {
    std::string sql;
    std::vector<Param> params;
    WriteDone done;
  };
  // The statements of a table, built once per table (a counter's, and a
  // write of some columns, once per counter and per list of columns).
  struct TableSql {
    std::string fetch, insert, insert_if_absent, update, hold;
    std::map<std::string, std::string> next_number;                                // by counter
    std::vector<std::pair<std::vector<std::string>, std::string>> update_columns;  // by columns written
  };
  TableSql& sql_of(const TableDef& def);
  // The values of the key of *row, in key_ (reused from call to call).
  const std::vector<Param>& key_of(const TableDef& def, const void* row);
  // A write whose values are the fields in fields_.
  Status write_fields(const TableDef& def, const std::string& sql, WriteDone done = {});
  Status where_sql(const TableDef& def, const std::string& column, const void* row,
                   const std::vector<std::string>& order_by, std::string* sql, std::vector<Param>* params);
  Status next_number_sql(const TableDef& def, const std::string& column, const void* row, std::string* sql,
                         std::vector<Param>* params);
  Status write(const TableDef& def, const std::string& sql, const std::vector<Param>& params, WriteDone done = {});
  std::string column_sql(const Column& c) const;
  void apply_pending();

  std::unique_ptr<Backend> backend_;
  bool in_tx_ = false;
  std::set<std::string> tx_tables_;
  std::vector<std::string> tx_list_;  // the list tx_tables_ was made from
  std::vector<Pending> pending_;
  std::map<const TableDef*, TableSql> sql_;
  // Values of the statement being made, kept from one call to the next so
  // that a statement costs no allocation for them; the backend never calls
  // back into this object while it runs one.
  std::vector<Param> key_;
  std::vector<Field> fields_;
};

// True when the address names a PostgreSQL database: a postgresql:// (or
// postgres://) URI, or a libpq key=value string ("host=... dbname=...").
bool is_postgres_address(const std::string& address);
// Opens a database by its address: a file path (SQLite) or a PostgreSQL
// address. `must_exist`: a missing SQLite file is an error. An address that
// carries a password, in whatever form, is refused without repeating it.
std::unique_ptr<Database> open_database(const std::string& address, bool must_exist, Status* st);
std::unique_ptr<Backend> open_sqlite(const std::string& path, bool must_exist, Status* st);
std::unique_ptr<Backend> open_postgres(const std::string& address, Status* st);

}  // namespace db
