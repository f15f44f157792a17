// The demo: one company paying five suppliers by cheque from two bank
// accounts. It holds plain orders, a global order over two plain orders, an
// order with a faulty line (a transfer, not a cheque), an order whose
// supplier is missing, an order paid to another beneficiary, and a cheque
// already issued that can be reprinted.
#include "cli/demo.h"

#include "services/host_services.h"
#include "testing/rows.h"

namespace demo {
namespace {

// The demo's own forms of the rows: its company, invoices owed on the payable
// account 22050501, lines from branch 001.
struct Loader : rows::Writer {
  using rows::Writer::Writer;
  void supplier(const char* id, const char* name, const char* email, const char* account, const char* bank,
                const char* kind) {
    add(host::defs::PRO, rows::supplier(id, name, std::string(id) + "-7", email, account, bank, kind));
  }
  void bank(const char* code, const char* name) { add(host::defs::BCO, rows::bank(code, name)); }
  void branch(const char* bank_code, const char* branch_code, const char* name) {
    add(host::defs::BCU, rows::branch(bank_code, branch_code, name));
  }
  void form(const char* code, const char* type, const char* name) {
    add(host::defs::FPF, rows::payment_form(code, type, name));
  }
  void account(const char* number, const char* name) {
    add(host::defs::CUE, rows::ledger_account(kCompany, number, name));
  }
  void bank_account(const char* bank_code, const char* number, const char* ledger, int last_cheque) {
    add(host::defs::BCT, rows::bank_account(kCompany, bank_code, number, ledger, last_cheque));
  }
  void invoice(const char* cns, const char* number, const char* supplier_id, double total, double paid) {
    add(host::defs::FCT, rows::invoice(cns, number, supplier_id, total, paid, "22050501"));
  }
  void order(const char* cns, const char* voucher, const char* supplier_id, int day, double amount,
             const char* other = "") {
    add(host::defs::CIG,
        rows::order(kCompany, cns, voucher, supplier_id, text::date_from_ymd(2026, 12, day), amount, other));
  }
  void global(const char* cns, const char* voucher, const char* supplier_id, int day, double amount) {
    add(host::defs::CIGT,
        rows::global_order(kCompany, cns, voucher, supplier_id, text::date_from_ymd(2026, 12, day), amount));
  }
  void line(const char* order_cns, const char* invoice_cns, const char* number, double amount, const char* form_code,
            const char* bank_code, const char* account_no, const char* global_cns = "") {
    add(host::defs::CIGD, rows::line({.order = order_cns,
                                      .invoice_cns = invoice_cns,
                                      .invoice_number = number,
                                      .amount = amount,
                                      .form = form_code,
                                      .bank = bank_code,
                                      .branch = "001",
                                      .account = account_no,
                                      .tablacns = std::string("FCT-") + invoice_cns,
                                      .global = global_cns}));
  }
};

}  // namespace

db::Status load(db::Database& database) {
  Loader l(database);
  std::string err;
  if (!services::grant(database, kUser, kApplication, "TRV06", &err)) return db::Status::Error(1, err);

  l.bank("01", "Banco de Bogot\xE1");
  l.bank("07", "Bancolombia");
  l.bank("23", "Banco de Occidente");
  l.branch("01", "001", "Principal");
  l.branch("07", "001", "Centro");
  l.form("CH", "C", "Cheque");
  l.form("TR", "T", "Transferencia electr\xF3nica");
  l.account("11100501", "Banco de Bogot\xE1 cuenta corriente");
  l.account("11100502", "Bancolombia cuenta corriente");
  l.account("22050501", "Proveedores nacionales");
  l.bank_account("01", "045-12345-6", "11100501", 102530);
  l.bank_account("07", "260-98765-1", "11100502", 7410);

  l.supplier("800123456",
             "Papeler\xED"
             "a y Suministros Andinos S.A.S.",
             "pagos@andinos.example.co", "0451122334", "01", "D");
  l.supplier("900654321", "Transportes R\xE1pidos del Caribe Ltda.",
             "tesoreria@rapidos.example.co;cartera@rapidos.example.co", "26011122", "07", "S");
  l.supplier("830111222",
             "Ferreter\xED"
             "a El Tornillo Feliz",
             "", "", "", "");
  l.supplier("79555666",
             "Mar\xED"
             "a Fernanda Pe\xF1"
             "aloza Ruiz",
             "mfpenaloza@example.co", "11122233", "23", "s");
  l.supplier("860777888", "Servicios de Aseo Integral S.A.", "facturacion@aseo.example.co", "", "07", "D");

  // Invoices, with the payments of their orders already counted: those the
  // orders settle, and one (CC-4001) they pay in part.
  l.invoice("F-1001", "FE-1001", "800123456", 1250000, 1250000);
  l.invoice("F-1002", "FE-1002", "800123456", 480000, 480000);
  l.invoice("F-2001", "TRC-2001", "900654321", 3200000, 3200000);
  l.invoice("F-3001", "FT-3001", "830111222", 845300, 845300);
  l.invoice("F-4001", "CC-4001", "79555666", 2000000, 1500000);
  l.invoice("F-5001", "SA-5001", "860777888", 1150000, 1150000);
  l.invoice("F-5002", "SA-5002", "860777888", 950000, 950000);
  l.invoice("F-6001", "TRC-2002", "900654321", 640000, 640000);

  // Plain orders.
  l.order("OP-0001", "000101", "800123456", 21, 1530000);
  l.line("OP-0001", "F-1001", "FE-1001", 1250000, "CH", "01", "045-12345-6");
  l.line("OP-0001", "F-1002", "FE-1002", 280000, "CH", "01", "045-12345-6");
  l.order("OP-0002", "000102", "900654321", 21, 3200000);
  l.line("OP-0002", "F-2001", "TRC-2001", 3200000, "CH", "07", "260-98765-1");
  l.order("OP-0003", "000103", "830111222", 22, 845300);  // a transfer line: not a cheque
  l.line("OP-0003", "F-3001", "FT-3001", 845300, "TR", "01", "045-12345-6");
  l.order("OP-0004", "000104", "79555666", 22, 1500000,
          "Jorge Enrique Pe\xF1"
          "aloza (apoderado)");
  l.line("OP-0004", "F-4001", "CC-4001", 1500000, "CH", "01", "045-12345-6");
  l.order("OP-0005", "000105", "999999999", 22, 100000);  // supplier not on file
  l.line("OP-0005", "F-1002", "FE-1002", 100000, "CH", "01", "045-12345-6");

  // A global order over two plain orders of the same supplier.
  l.global("OG-0001", "000201", "860777888", 22, 2100000);
  l.order("OP-0006", "000106", "860777888", 22, 1150000);
  l.line("OP-0006", "F-5001", "SA-5001", 1150000, "CH", "07", "260-98765-1", "OG-0001");
  l.order("OP-0007", "000107", "860777888", 22, 950000);
  l.line("OP-0007", "F-5002", "SA-5002", 950000, "CH", "07", "260-98765-1", "OG-0001");

  // A cheque issued last month, ready to be reprinted.
  l.add(host::defs::MBC, rows::bank_movement(kCompany, "MB-0900", "07", "260-98765-1", "7409", "900654321",
                                             text::date_from_ymd(2026, 11, 28), 640000, "1234", "OP-0900"));
  l.add(host::defs::MBCD, rows::movement_line("MB-0900", 1, "22050501", 640000, "D"));
  l.add(host::defs::MBCD, rows::movement_line("MB-0900", 2, "11100502", 640000, "C"));
  return l.st;
}

}  // namespace demo
