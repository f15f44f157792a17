/*
 * Writes one synthetic batch into a host database: first the shared rows (bank, branch, payment
 * form, bank account, ledger accounts, suppliers), then for each order its invoices and lines, and
 * last the order row with their sum. Both overloads of generate run the same template inside one
 * transaction. The first failing insert stops the work and rolls it back, and its status is
 * returned.
 */
#include "bench/batch_data.h"

#include <cstdio>
#include <string>

#include "host/tables.h"
#include "testing/rows.h"

namespace batch_data {
namespace {

// Pads with zeros to width digits but never cuts: ("OP-", 7, 7) gives OP-0000007.
std::string number_text(const char* prefix, int n, int width) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}

// List needs only clear() and push_back(), so a plain vector and a host::Selection both fit; null
// means no selection is wanted.
template <class List>
db::Status write_batch(db::Database& d, const Batch& batch, List* selection) {
  // One transaction over every table written: far faster than a commit per row.
  std::vector<std::string> tables;
  for (const auto* def : host::defs::all()) tables.push_back(def->name);
  db::Status st = d.begin(tables, 30000);
  if (!st.ok) return st;
  // st is sticky: after one failure add does nothing, so calls can follow each other unchecked and
  // the first error survives.
  auto add = [&](const db::TableDef& def, const auto& row) {
    if (st.ok) st = d.insert(def, &row);
  };

  add(host::defs::BCO, rows::bank("01", "Banco de Bogot\xE1"));
  add(host::defs::BCU, rows::branch("01", "001"));
  add(host::defs::FPF, rows::payment_form("CH", "C"));
  add(host::defs::BCT, rows::bank_account("01", "01", "045-12345-6", "11100501", 100000));
  for (const char* c : {"11100501", "22050501"})
    add(host::defs::CUE, rows::ledger_account("01", c, c[0] == '1' ? "Bancos nacionales" : "Proveedores nacionales"));
  for (int p = 1; p <= batch.suppliers; ++p) {
    const std::string id = number_text("9", p, 8);
    add(host::defs::PRO, rows::supplier(id, "Proveedor " + std::to_string(p) + " de Suministros Andinos S.A.S.",
                                        id + "-1", "pagos" + std::to_string(p) + "@proveedor.example",
                                        number_text("045", p, 7), "01", p % 2 ? "D" : "S"));
  }

  // Cleared because a caller may pass the same list for several databases.
  if (selection) selection->clear();
  for (int o = 1; o <= batch.orders && st.ok; ++o) {
    const std::string cns = number_text("OP-", o, 7);
    // Suppliers take turns: with 100 of them, order 101 returns to supplier 1. batch.suppliers
    // must be at least 1 for the remainder.
    const std::string supplier = number_text("9", (o - 1) % batch.suppliers + 1, 8);
    double total = 0;
    for (int l = 1; l <= batch.lines; ++l) {
      const double amount = 100000.0 + 1000.0 * ((o * 7 + l * 13) % 997);
      const std::string invoice = number_text("FE-", o * 100 + l, 9);
      // The first invoice equals its line; the others are written for twice the line's amount.
      add(host::defs::FCT, rows::invoice("F" + invoice, invoice, supplier, amount * (l == 1 ? 1 : 2), 0, "22050501"));
      add(host::defs::CIGD, rows::line({.order = cns,
                                        .invoice_cns = "F" + invoice,
                                        .invoice_number = invoice,
                                        .amount = amount,
                                        .form = "CH",
                                        .bank = "01",
                                        .branch = "001",
                                        .account = "045-12345-6",
                                        .tablacns = "FCT-" + invoice}));
      total += amount;
    }
    // Written after the lines because total is their sum. The day stays within 1 to 28, valid in
    // every month.
    add(host::defs::CIG,
        rows::order("01", cns, number_text("", o, 6), supplier, text::date_from_ymd(2026, 12, 1 + o % 28), total));
    if (selection) selection->push_back(rows::entry(cns));
  }
  if (!st.ok) {
    d.rollback();
    return st;
  }
  return d.commit();
}

}  // namespace

db::Status generate(db::Database& d, const Batch& batch, std::vector<host::QGCIG_t>* selection) {
  return write_batch(d, batch, selection);
}
db::Status generate(db::Database& d, const Batch& batch, host::Selection* selection) {
  return write_batch(d, batch, selection);
}

}  // namespace batch_data
