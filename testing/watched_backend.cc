/*
 * Puts a wrapper between a Database and its real backend: it hands the statement's text to a
 * callback, then makes the same call on the real backend and returns its answer unchanged. The
 * callback runs on the calling thread, so the statement waits until it returns, and an exception
 * thrown from it keeps the statement from being issued.
 */
#include "testing/watched_backend.h"

#include <stdexcept>

namespace testing_support {
namespace {

// Forwards everything to the real backend, showing each statement first.
class Watched : public db::Backend {
 public:
  // `before` must hold a function: calling an empty one throws std::bad_function_call at the first
  // statement shown.
  Watched(std::unique_ptr<db::Backend> real, BeforeStatement before)
      : real_(std::move(real)), before_(std::move(before)) {}

  std::string kind() const override { return real_->kind(); }
  db::Status execute(const std::string& sql, const std::vector<db::Param>& params, db::ResultSet* out) override {
    // Only the SQL text is shown, not the parameters, so a test recognises a statement by its
    // wording and not by its values.
    before_(sql);
    return real_->execute(sql, params, out);
  }
  db::Status execute_fields(const std::string& sql, const std::vector<db::Field>& fields) override {
    before_(sql);
    return real_->execute_fields(sql, fields);
  }
  db::Status query(const std::string& sql, db::ResultSet* out) override {
    before_(sql);
    return real_->query(sql, out);
  }
  std::string placeholder(int n) const override { return real_->placeholder(n); }
  std::string column_type(db::Type t) const override { return real_->column_type(t); }
  std::string auto_id_column() const override { return real_->auto_id_column(); }
  db::Status add_auto_id(const std::string& table) override { return real_->add_auto_id(table); }
  db::Status begin(int lock_wait_ms) override {
    // Shown while no transaction is open yet, so what another connection commits inside the
    // callback is in place before this one begins.
    before_("BEGIN");
    return real_->begin(lock_wait_ms);
  }
  db::Status commit() override {
    before_("COMMIT");
    return real_->commit();
  }
  db::Status rollback() override {
    before_("ROLLBACK");
    return real_->rollback();
  }
  // Passed on without a call to the callback, as are add_auto_id(), savepoint(), catalog() and
  // flush().
  bool execute_outside(const std::string& sql, const std::vector<db::Param>& params, db::Status* st) override {
    return real_->execute_outside(sql, params, st);
  }
  db::Status fetch_row(const std::string& sql, const std::vector<db::Param>& params, const db::TableDef& def, void* row,
                       bool* found, db::Misfits* misfits) override {
    before_(sql);
    return real_->fetch_row(sql, params, def, row, found, misfits);
  }
  bool has_table(const std::string& name) override { return real_->has_table(name); }
  void prefetch_row(const std::string& sql, const std::vector<db::Param>& params) override {
    // The text is shown here and again if fetch_row() is later called with it, so a callback meant
    // to act once must remember that it has.
    before_(sql);
    real_->prefetch_row(sql, params);
  }
  void prefetch_hold(const std::string& sql, const std::vector<db::Param>& params) override {
    before_(sql);
    real_->prefetch_hold(sql, params);
  }
  void prefetch_query(const std::string& sql) override {
    before_(sql);
    real_->prefetch_query(sql);
  }
  // While writes are held back, the callback still runs when a write is handed to execute() or
  // execute_fields(), not when flush() sends it.
  void defer_writes(bool on) override { real_->defer_writes(on); }
  db::Status flush() override { return real_->flush(); }
  // A method for which the base class has a default must be forwarded too, or the wrapper would
  // answer with that default and not for the real backend.
  bool sends_ahead() const override { return real_->sends_ahead(); }
  long held_writes() const override { return real_->held_writes(); }
  long failed_write() const override { return real_->failed_write(); }
  long round_trips() const override { return real_->round_trips(); }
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
  db::Status savepoint(Savepoint op, const std::string& name) override { return real_->savepoint(op, name); }
  db::Status catalog(db::Catalog* out) override { return real_->catalog(out); }
  bool lost(const db::Status& st) override { return real_->lost(st); }

 private:
  std::unique_ptr<db::Backend> real_;
  BeforeStatement before_;
};

}  // namespace

std::unique_ptr<db::Database> watched_connection(const std::string& address, BeforeStatement before) {
  db::Status st;
  std::unique_ptr<db::Backend> real =
      db::is_postgres_address(address) ? db::open_postgres(address, &st) : db::open_sqlite(address, true, &st);
  // A null backend means the connection failed, with the reason in `st`. Throwing here stops the
  // test at its setup.
  if (!real) throw std::runtime_error("cannot connect: " + st.message);
  // Ownership is a chain: the Database owns the wrapper and the wrapper owns the real backend, so
  // dropping the Database releases both.
  return std::make_unique<db::Database>(std::make_unique<Watched>(std::move(real), std::move(before)));
}

}  // namespace testing_support
