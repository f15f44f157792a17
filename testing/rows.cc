/*
 * Turns plain arguments into host rows by assigning them column by column to a default-constructed
 * struct, returned by value so that the caller can change more columns before inserting it.
 * Arguments are stored without a check, and rows are linked only when the caller passes the same
 * key to both builders. The two order builders share a helper for their common columns.
 */
#include "testing/rows.h"

namespace rows {

host::BCO_t bank(const std::string& code, const std::string& name) {
  host::BCO_t b;
  b.CODIGO = code;
  b.DESCRIPCION = name;
  return b;
}

host::BCU_t branch(const std::string& bank_code, const std::string& branch_code, const std::string& name) {
  host::BCU_t b;
  b.BANCO = bank_code;
  b.SUCURSAL = branch_code;
  b.DESCRIPCION = name;
  return b;
}

host::FPF_t payment_form(const std::string& code, const std::string& type, const std::string& name) {
  host::FPF_t f;
  f.CODIGO = code;
  f.TIPO = type;
  f.DESCRIPCION = name;
  return f;
}

host::CUE_t ledger_account(const std::string& company, const std::string& account, const std::string& name) {
  host::CUE_t c;
  c.COMPANIA = company;
  c.CUENTA = account;
  c.DESCRIPCION = name;
  return c;
}

// `account` is the number at the bank and `ledger` the company's own account, for example 123-456
// and 111005 on the standard site. Neighbouring arguments are all strings, so the compiler accepts
// them swapped.
host::BCT_t bank_account(const std::string& company, const std::string& bank_code, const std::string& account,
                         const std::string& ledger, int last_cheque) {
  host::BCT_t b;
  b.BANCO = bank_code;
  b.CTA_BCO = account;
  b.COMPANIA = company;
  b.CUENTA = ledger;
  b.ULT_CHEQUE = last_cheque;
  return b;
}

// CUENTA takes `account` here, the supplier's own, while in bank_account() and invoice() the
// column of that name takes the ledger account.
host::PRO_t supplier(const std::string& id, const std::string& name, const std::string& nit, const std::string& email,
                     const std::string& account, const std::string& bank_code, const std::string& kind) {
  host::PRO_t p;
  p.IDTERCERO = id;
  p.RAZONSOCIAL = name;
  p.NIT = nit;
  p.CUENTA = account;
  p.EMAIL = email;
  p.BANCO = bank_code;
  p.TIPO_CTA = kind;
  return p;
}

// `paid` is what was paid before, not what is left: a total of 100 with 30 paid is passed as 100
// and 30.
host::FCT_t invoice(const std::string& cns, const std::string& number, const std::string& supplier_id, double total,
                    double paid, const std::string& ledger) {
  host::FCT_t f;
  f.CNSFCT = cns;
  f.N_FACTURA = number;
  f.IDTERCERO = supplier_id;
  f.VR_TOTAL = total;
  f.ACUM_PAG = paid;
  f.CUENTA = ledger;
  return f;
}

namespace {

// The two order rows are unrelated types that share these column names, hence a template. Their
// key columns differ (CNSCIG and CNSCIGT), so each caller sets its own.
template <class Order>
void order_fields(Order& o, const std::string& company, const std::string& voucher, const std::string& supplier_id,
                  text::Date date, double amount) {
  o.N_CBTE = voucher;
  o.IDTERCERO = supplier_id;
  o.FECHA = date;
  o.VALOR = amount;
  o.COMPANIA = company;
}

}  // namespace

host::CIG_t order(const std::string& company, const std::string& cns, const std::string& voucher,
                  const std::string& supplier_id, text::Date date, double amount,
                  const std::string& other_beneficiary) {
  host::CIG_t o;
  o.CNSCIG = cns;
  order_fields(o, company, voucher, supplier_id, date, amount);
  // The flag and the name are set together or not at all: an empty argument leaves both at the
  // row's defaults, so no order carries a name without its flag.
  if (!other_beneficiary.empty()) {
    o.OTRO_BENEF = "1";
    o.BENEFICIARIO = other_beneficiary;
  }
  return o;
}

host::CIGT_t global_order(const std::string& company, const std::string& cns, const std::string& voucher,
                          const std::string& supplier_id, text::Date date, double amount) {
  host::CIGT_t o;
  o.CNSCIGT = cns;
  order_fields(o, company, voucher, supplier_id, date, amount);
  return o;
}

// Takes a struct so that callers set fields by name; one left out goes into the row as an empty
// string, or 0 for the amount. `order` and `invoice_cns` must repeat the `cns` given to order()
// and invoice() for the line to find them.
host::CIGD_t line(const Line& x) {
  host::CIGD_t l;
  l.CNSCIG = x.order;
  l.CNSFCT = x.invoice_cns;
  l.N_FACTURA = x.invoice_number;
  l.FORMAPAGO = x.form;
  l.BANCO = x.bank;
  l.SUCURSAL = x.branch;
  l.CTA_BCO = x.account;
  l.N_CHEQUE = x.cheque;
  l.TABLACNS = x.tablacns;
  l.CNSCIGT = x.global;
  l.VALOR = x.amount;
  return l;
}

host::MBC_t bank_movement(const std::string& company, const std::string& cns, const std::string& bank_code,
                          const std::string& account, const std::string& cheque, const std::string& supplier_id,
                          text::Date date, double amount, const std::string& voucher, const std::string& paid_order,
                          const std::string& printed) {
  host::MBC_t m;
  m.CNSMBC = cns;
  m.BANCO = bank_code;
  m.CTA_BCO = account;
  m.N_CHEQUE = cheque;
  m.IDTERCERO = supplier_id;
  m.FECHA = date;
  m.VALOR = amount;
  m.IMPRESO = printed;
  m.N_CBTE = voucher;
  m.COMPANIA = company;
  // MCPCNS ties the movement to the order it paid, separately from the movement's own key in
  // CNSMBC.
  m.MCPCNS = paid_order;
  return m;
}

// `cns` is the key of the bank_movement() the line belongs to, and `item` tells apart the lines of
// one movement.
host::MBCD_t movement_line(const std::string& cns, int item, const std::string& account, double amount,
                           const std::string& type) {
  host::MBCD_t d;
  d.CNSMBC = cns;
  d.ITEM = item;
  d.CUENTA = account;
  d.VALOR = amount;
  d.TIPO = type;
  return d;
}

host::QGCIG_t entry(const std::string& cns, const std::string& source, const std::string& kind) {
  host::QGCIG_t e;
  e.CNS = cns;
  e.FUENTE = source;
  e.TIPO = kind;
  return e;
}

}  // namespace rows
