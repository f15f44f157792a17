// Builders of the host's rows, one per kind of row, shared by the demo data
// set, the benchmarks' batches and the tests. Each fills the columns it names
// and leaves the others blank; none touches a database. Dates are day numbers.
#pragma once
#include <string>

#include "host/globals.h"
#include "host/tables.h"

namespace rows {

host::BCO_t bank(const std::string& code, const std::string& name);
host::BCU_t branch(const std::string& bank, const std::string& branch, const std::string& name = "");
host::FPF_t payment_form(const std::string& code, const std::string& type, const std::string& name = "");
host::CUE_t ledger_account(const std::string& company, const std::string& account, const std::string& name);
host::BCT_t bank_account(const std::string& company, const std::string& bank, const std::string& account,
                         const std::string& ledger, int last_cheque);
host::PRO_t supplier(const std::string& id, const std::string& name, const std::string& nit, const std::string& email,
                     const std::string& account, const std::string& bank, const std::string& kind);
host::FCT_t invoice(const std::string& cns, const std::string& number, const std::string& supplier, double total,
                    double paid, const std::string& ledger);
// A plain order; a non-blank `other_beneficiary` is paid instead of the supplier.
host::CIG_t order(const std::string& company, const std::string& cns, const std::string& voucher,
                  const std::string& supplier, text::Date date, double amount,
                  const std::string& other_beneficiary = "");
host::CIGT_t global_order(const std::string& company, const std::string& cns, const std::string& voucher,
                          const std::string& supplier, text::Date date, double amount);
// A detail line of an order, paying one invoice; `global` names the global
// order it belongs to, if any.
struct Line {
  std::string order, invoice_cns, invoice_number;
  double amount = 0;
  std::string form, bank, branch, account, cheque, tablacns, global;
};
host::CIGD_t line(const Line& l);
// A cheque already issued, and one of its ledger lines.
host::MBC_t bank_movement(const std::string& company, const std::string& cns, const std::string& bank,
                          const std::string& account, const std::string& cheque, const std::string& supplier,
                          text::Date date, double amount, const std::string& voucher, const std::string& paid_order,
                          const std::string& printed = "0");
host::MBCD_t movement_line(const std::string& cns, int item, const std::string& account, double amount,
                           const std::string& type);
// An entry of the selection.
host::QGCIG_t entry(const std::string& cns, const std::string& source = "CIG", const std::string& kind = "N");

// Adds rows to a database one after another until one fails; the first
// failure is kept and the rows after it are not written.
struct Writer {
  explicit Writer(db::Database& database) : d(database) {}
  template <class Row>
  void add(const db::TableDef& def, const Row& row) {
    if (st.ok) st = d.insert(def, &row);
  }
  db::Database& d;
  db::Status st = db::Status::OK();
};

}  // namespace rows
