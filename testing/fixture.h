// Test fixtures: a real host database in a temporary folder, the host's
// globals and services, a recording UI, and the thread's host context, with
// the rows of testing/rows.h in the forms the tests use.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/context.h"
#include "host/schema.h"
#include "platform/print/print.h"
#include "services/host_services.h"
#include "testing/files.h"
#include "testing/recording_ui.h"

namespace testing_support {

// The database address tests run against: a SQLite file in `dir`, or, when
// TRV07_TEST_PG is set to a connection string, a fresh schema on that
// PostgreSQL server.
std::string test_database_address(const TempDir& dir);

// One host with its own database, set as the current thread's host.
class Host {
 public:
  explicit Host(services::OutputChoice choice = {});
  ~Host();

  TempDir dir;
  std::string address;
  std::unique_ptr<db::Database> database;
  host::Globals G;
  services::HostServices services;
  RecordingUi ui;
  print::Printer printer{"PDF"};
  print::FixedPreview preview{false};
  host::Context ctx;

  // A second connection to the same database, with its own context, for the
  // current thread after the call (for two-thread tests: make it on that thread).
  std::unique_ptr<db::Database> connect() const;

  // Rows.
  void insert(const db::TableDef& def, const void* row);
  template <class Row>
  void put(const db::TableDef& def, const Row& row) {
    insert(def, &row);
  }
  // The error log, messages without trailing blanks, in order.
  std::vector<std::string> errors();
  int count(const std::string& table, const std::string& where = "");
  // The rows of a query as one text: columns joined by "|", rows by ","; a
  // whole real reads the same on every database ("1000", not "1000.0"). In
  // the run's Windows-1252 text, or in UTF-8 as stored. A failing query
  // fails the test.
  std::string query_text(const std::string& sql);
  std::string query_utf8(const std::string& sql);
  void grant_run(const std::string& user = "ana", const std::string& app = "CXP");
  // Sets a system variable (VARSIS), making it when missing.
  void variable(const std::string& name, const std::string& value);

  // The selection.
  void select(const std::string& cns, const std::string& source = "CIG", const std::string& kind = "N");

  // Builders of the demo-like rows.
  host::PRO_t supplier(const std::string& id, const std::string& name, const std::string& email = "",
                       const std::string& account = "", const std::string& bank = "", const std::string& kind = "");
  void bank(const std::string& code, const std::string& name);
  void branch(const std::string& bank, const std::string& branch);
  void payment_form(const std::string& code, const std::string& type);
  void invoice(const std::string& cns, const std::string& number, double total, double paid,
               const std::string& account = "220505");
  void order(const std::string& cns, const std::string& supplier, double amount, int y = 2024, int m = 3, int d = 5,
             const std::string& voucher = "");
  void global_order(const std::string& cns, const std::string& supplier, double amount, int y = 2024, int m = 3,
                    int d = 5, const std::string& voucher = "");
  void line(const std::string& order, const std::string& invoice_cns, const std::string& invoice_number, double amount,
            const std::string& form = "CH", const std::string& bank = "01", const std::string& branch = "001",
            const std::string& account = "123-456", const std::string& cheque = "", const std::string& global = "");
  void bank_account(const std::string& bank, const std::string& account, const std::string& ledger,
                    int last_cheque = 1000);
  void ledger_account(const std::string& account, const std::string& name);
};

}  // namespace testing_support
