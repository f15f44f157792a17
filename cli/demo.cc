// The demo: one company paying five suppliers by cheque from two bank
// accounts. It holds plain orders, a global order over two plain orders, an
// order with a faulty line (a transfer, not a cheque), an order whose
// supplier is missing, an order paid to another beneficiary, and a cheque
// already issued that can be reprinted.
#include "cli/demo.h"

#include "host/tables.h"
#include "services/host_services.h"

namespace demo {
namespace {

struct Loader {
  db::Database& d;
  db::Status st;

  template <class Row>
  void add(const db::TableDef& def, const Row& row) {
    if (st.ok) st = d.insert(def, &row);
  }
  void supplier(const char* id, const char* name, const char* email, const char* account, const char* bank,
                const char* kind) {
    host::PRO_t p;
    p.IDTERCERO = id;
    p.RAZONSOCIAL = name;
    p.NIT = std::string(id) + "-7";
    p.EMAIL = email;
    p.CUENTA = account;
    p.BANCO = bank;
    p.TIPO_CTA = kind;
    add(host::defs::PRO, p);
  }
  void bank(const char* code, const char* name) {
    host::BCO_t b;
    b.CODIGO = code;
    b.DESCRIPCION = name;
    add(host::defs::BCO, b);
  }
  void branch(const char* bank_code, const char* branch_code, const char* name) {
    host::BCU_t b;
    b.BANCO = bank_code;
    b.SUCURSAL = branch_code;
    b.DESCRIPCION = name;
    add(host::defs::BCU, b);
  }
  void form(const char* code, const char* type, const char* name) {
    host::FPF_t f;
    f.CODIGO = code;
    f.TIPO = type;
    f.DESCRIPCION = name;
    add(host::defs::FPF, f);
  }
  void account(const char* number, const char* name) {
    host::CUE_t c;
    c.COMPANIA = kCompany;
    c.CUENTA = number;
    c.DESCRIPCION = name;
    add(host::defs::CUE, c);
  }
  void bank_account(const char* bank_code, const char* number, const char* ledger, int last_cheque) {
    host::BCT_t b;
    b.BANCO = bank_code;
    b.CTA_BCO = number;
    b.COMPANIA = kCompany;
    b.CUENTA = ledger;
    b.ULT_CHEQUE = last_cheque;
    add(host::defs::BCT, b);
  }
  void invoice(const char* cns, const char* number, const char* supplier_id, double total, double paid) {
    host::FCT_t f;
    f.CNSFCT = cns;
    f.N_FACTURA = number;
    f.IDTERCERO = supplier_id;
    f.VR_TOTAL = total;
    f.ACUM_PAG = paid;
    f.CUENTA = "22050501";
    add(host::defs::FCT, f);
  }
  template <class Order>
  void order_fields(Order& o, const char* voucher, const char* supplier_id, int day, double amount) {
    o.N_CBTE = voucher;
    o.IDTERCERO = supplier_id;
    o.FECHA = text::date_from_ymd(2026, 12, day);
    o.VALOR = amount;
    o.COMPANIA = kCompany;
  }
  void order(const char* cns, const char* voucher, const char* supplier_id, int day, double amount,
             const char* other = "") {
    host::CIG_t o;
    o.CNSCIG = cns;
    order_fields(o, voucher, supplier_id, day, amount);
    if (*other) {
      o.OTRO_BENEF = "1";
      o.BENEFICIARIO = other;
    }
    add(host::defs::CIG, o);
  }
  void global(const char* cns, const char* voucher, const char* supplier_id, int day, double amount) {
    host::CIGT_t o;
    o.CNSCIGT = cns;
    order_fields(o, voucher, supplier_id, day, amount);
    add(host::defs::CIGT, o);
  }
  void line(const char* order_cns, const char* invoice_cns, const char* number, double amount, const char* form_code,
            const char* bank_code, const char* account_no, const char* global_cns = "") {
    host::CIGD_t l;
    l.CNSCIG = order_cns;
    l.CNSFCT = invoice_cns;
    l.N_FACTURA = number;
    l.FORMAPAGO = form_code;
    l.BANCO = bank_code;
    l.SUCURSAL = "001";
    l.CTA_BCO = account_no;
    l.TABLACNS = std::string("FCT-") + invoice_cns;
    l.CNSCIGT = global_cns;
    l.VALOR = amount;
    add(host::defs::CIGD, l);
  }
};

}  // namespace

db::Status load(db::Database& database) {
  Loader l{database, db::Status::OK()};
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

  l.supplier("800123456", "Papeler\xED""a y Suministros Andinos S.A.S.", "pagos@andinos.example.co", "0451122334",
             "01", "D");
  l.supplier("900654321", "Transportes R\xE1pidos del Caribe Ltda.", "tesoreria@rapidos.example.co;cartera@rapidos.example.co",
             "26011122", "07", "S");
  l.supplier("830111222", "Ferreter\xED""a El Tornillo Feliz", "", "", "", "");
  l.supplier("79555666", "Mar\xED""a Fernanda Pe\xF1""aloza Ruiz", "mfpenaloza@example.co", "11122233", "23", "s");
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
  l.order("OP-0004", "000104", "79555666", 22, 1500000, "Jorge Enrique Pe\xF1""aloza (apoderado)");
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
  host::MBC_t m;
  m.CNSMBC = "MB-0900";
  m.BANCO = "07";
  m.CTA_BCO = "260-98765-1";
  m.N_CHEQUE = "7409";
  m.IDTERCERO = "900654321";
  m.FECHA = text::date_from_ymd(2026, 11, 28);
  m.VALOR = 640000;
  m.IMPRESO = "0";
  m.N_CBTE = "1234";
  m.COMPANIA = kCompany;
  m.MCPCNS = "OP-0900";
  l.add(host::defs::MBC, m);
  const struct {
    int item;
    const char* account;
    double value;
    const char* type;
  } lines[] = {{1, "22050501", 640000, "D"}, {2, "11100502", 640000, "C"}};
  for (const auto& x : lines) {
    host::MBCD_t d;
    d.CNSMBC = "MB-0900";
    d.ITEM = x.item;
    d.CUENTA = x.account;
    d.VALOR = x.value;
    d.TIPO = x.type;
    l.add(host::defs::MBCD, d);
  }
  return l.st;
}

}  // namespace demo
