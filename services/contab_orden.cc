// CONTAB_ORDEN, the posting of one payment order's disbursement.
//   1. the order is read again inside the open transaction (plain or global,
//      from the thread's row buffers), with its lines, its invoices and the
//      paying bank account;
//   2. it is refused, with one error row, when it is already posted, its
//      amount is not above zero, its lines do not add up to its amount (to
//      the cent), the bank account has no ledger account, or an invoice or a
//      number it needs is missing; all checks come before the first write;
//   3. the voucher number: the order's own (DTO.GEN_EGRESO 0), or the next
//      of the company's numbering, or of the bank account's when
//      DTO.EGRESO_BCO is 1;
//   4. the cheque number: the one the order's lines carry (refused when a
//      movement of the account holds it or it is voided), or the next of the
//      bank account's chequebook (voided forms passed over, a held number
//      refused); the database's unique index holds it once per account;
//   5. the ledger rows: one debit per line to its invoice's account, one
//      credit to the bank's account for the total;
//   6. (the invoices are left alone: the order already counts among their
//      accumulated payments);
//   7. the bank movement (named after the order, or after it with "-2",
//      "-3", ... once its earlier cheque was cancelled; not yet printed) and
//      its lines, so that the cheque can be reprinted;
//   8. the orders marked posted, the voucher head, the orders' history.
// Every write goes through this connection inside the open transaction and
// under a savepoint, so a refusal found while writing (a held chequebook
// number) undoes the posting's writes; only the error rows survive.
#include "services/contab_orden.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/error_log.h"
#include "platform/text/amounts.h"
#include "platform/text/cp1252.h"
#include "services/cheque_register.h"

namespace services {
namespace {

std::string eight_digits(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08lld", n);
  return buf;
}

// Amounts are written rounded to the cent, so a posted entry balances exactly.
double to_cents(double amount) { return static_cast<double>(text::round_cents(amount)) / 100; }

std::string two_digits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// The order being posted, plain or global, as read inside the transaction.
struct Order {
  bool global = false;
  std::string cns;
  std::string nombre;  // "ORDEN X" or "ORDEN GLOBAL X", as the error rows name it
  std::string n_cbte, idtercero, beneficiario;
  bool otro_benef = false;
  text::Date fecha = 0;
  double valor = 0;
  bool contabilizada = false;
};

// Which order CONTAB_ORDEN posts: the host loads a plain order into the CIG
// row buffer, or a global order into CIGT with CIG left blank.
bool posts_global_order(const host::Context& ctx) { return ctx.CIG.CNSCIG.blank() && !ctx.CIGT.CNSCIGT.blank(); }

template <class Row>
void take_order(Order& o, const Row& r) {
  o.n_cbte = r.N_CBTE.str();
  o.idtercero = r.IDTERCERO.str();
  o.fecha = r.FECHA;
  o.valor = r.VALOR;
  o.contabilizada = r.CONTABILIZADO.clip() == std::string_view("1");
}

class Posting {
 public:
  Posting(host::Context& ctx, std::vector<host::QCIG_t>& qcig, std::vector<host::MCH_t>& qmch, host::DTO_t& dto)
      : ctx_(ctx), d_(*ctx.db), QCIG(qcig), QMCH(qmch), DTO(dto) {}

  uint8_t run() {
    QMCH.clear();
    DTO.N_CBTE.clear();
    DTO.N_CHEQUE.clear();
    // A savepoint keeps a failed posting from spoiling the order's open
    // transaction (PostgreSQL refuses every statement after an error until
    // it is rolled back), so the order's processing can go on to its end.
    const bool punto = d_.in_transaction() && d_.savepoint("CONTAB_ORDEN").ok;
    const bool ok = post();
    juntas_.reset();  // a posting that stopped part-way holds back no more writes
    if (punto) ok ? d_.release_savepoint("CONTAB_ORDEN") : d_.rollback_to_savepoint("CONTAB_ORDEN");
    if (!ok) {
      QMCH.clear();
      DTO.N_CBTE.clear();
      DTO.N_CHEQUE.clear();
      return 1;
    }
    DTO.N_CBTE = comprobante_;
    DTO.N_CHEQUE = cheque_;
    return 0;
  }

 private:
  // The posting, step by step as the procedure at the top of this file.
  bool post() {
    // 1-2. Everything is read and checked before anything is written.
    if (!read_order()) return false;
    if (!check_as_shown()) return false;
    if (!read_plain_orders()) return false;
    if (!check_amount_and_date()) return false;
    if (!read_lines()) return false;
    if (!read_bank_account()) return false;
    if (!read_invoices()) return false;
    if (!check_numbers()) return false;
    if (!name_movement()) return false;
    if (!read_supplier()) return false;
    // 3-8. The writes; the invoices are left alone (6).
    if (!take_voucher_number()) return false;
    if (!take_cheque_number()) return false;
    if (!write_ledger_rows()) return false;
    if (!write_bank_movement()) return false;
    if (!mark_orders()) return false;
    if (!write_voucher_head()) return false;
    if (!write_history()) return false;
    return finish_writes();
  }

  // 1. The order, plain or global, read again inside the transaction;
  //    refused when missing or already posted.
  bool read_order() {
    bool found = false;
    db::Status st;
    compania_ = ctx_.G->GLO.CIAUSR.str();
    orden_.global = posts_global_order(ctx_);
    orden_.cns = orden_.global ? ctx_.CIGT.CNSCIGT.str() : ctx_.CIG.CNSCIG.str();
    orden_.nombre = (orden_.global ? "ORDEN GLOBAL " : "ORDEN ") + orden_.cns;
    if (orden_.cns.empty()) return refuse("ERROR CONTABILIZACION SIN ORDEN CARGADA");
    if (!d_.in_transaction()) return refuse("ERROR " + orden_.nombre + " SIN TRANSACCION ABIERTA PARA CONTABILIZAR");

    // The order's row is held first, so that a second run posting the same
    // order waits here and then reads it as the first run left it.
    if (orden_.global) {
      host::CIGT_t r;
      r.CNSCIGT = orden_.cns;
      if (!read_ok(d_.hold_ahead(host::defs::CIGT, &r))) return false;
      read_ahead(host::defs::CIGT, &r);
      st = d_.fetch(host::defs::CIGT, &r, &found, &fuera_);
      if (found) take_order(orden_, r);
    } else {
      host::CIG_t r;
      r.CNSCIG = orden_.cns;
      if (!read_ok(d_.hold_ahead(host::defs::CIG, &r))) return false;
      read_ahead(host::defs::CIG, &r);
      st = d_.fetch(host::defs::CIG, &r, &found, &fuera_);
      if (found) {
        take_order(orden_, r);
        orden_.otro_benef = r.OTRO_BENEF.clip() == std::string_view("1");
        orden_.beneficiario = r.BENEFICIARIO.str();
      }
    }
    if (!found) return read_ok(st) && refuse("ERROR " + orden_.nombre + " NO ENCONTRADA PARA CONTABILIZAR");
    if (orden_.contabilizada) return refuse("ERROR " + orden_.nombre + " YA CONTABILIZADA");
    {
      // A voucher head of the order's own name is its posting, unless the
      // cheque of that posting was cancelled.
      host::MCP_t mcp;
      mcp.MCPCNS = orden_.cns;
      st = d_.fetch(host::defs::MCP, &mcp, &found);
      if (!read_ok(st)) return false;
      if (found) {
        host::MBC_t m;
        m.CNSMBC = orden_.cns;
        bool mov = false;
        if (!read_ok(d_.fetch(host::defs::MBC, &m, &mov))) return false;
        if (!mov || m.ANULADO.clip() != std::string_view("1"))
          return refuse("ERROR " + orden_.nombre + " YA CONTABILIZADA");
      }
    }
    return true;
  }

  // 1. The order as its page shows it: the run read the order's row before
  //    the hold, and the page takes its amount, date, payee and voucher
  //    number from that reading. On a database server another program may
  //    have changed the row in between: such an order is not posted, since
  //    its cheque would not show what was posted.
  bool check_as_shown() {
    // An amount that is no number (refused below) is the same as itself.
    const auto same_amount = [](double a, double b) { return a == b || (a != a && b != b); };
    bool same = false;
    if (orden_.global) {
      const host::CIGT_t& r = ctx_.CIGT;
      same = same_amount(r.VALOR, orden_.valor) && r.FECHA == orden_.fecha && r.IDTERCERO.str() == orden_.idtercero &&
             r.N_CBTE.str() == orden_.n_cbte;
    } else {
      const host::CIG_t& r = ctx_.CIG;
      same = same_amount(r.VALOR, orden_.valor) && r.FECHA == orden_.fecha && r.IDTERCERO.str() == orden_.idtercero &&
             r.N_CBTE.str() == orden_.n_cbte && (r.OTRO_BENEF.clip() == std::string_view("1")) == orden_.otro_benef &&
             r.BENEFICIARIO.str() == orden_.beneficiario;
    }
    if (same) return true;
    return refuse("ERROR " + orden_.nombre + " CAMBIO MIENTRAS SE PROCESABA: NO SE CONTABILIZO");
  }

  // 1. The plain orders of the lines: for a global order, none of them may
  //    have been posted on its own.
  bool read_plain_orders() {
    bool found = false;
    db::Status st;
    marcar_ = {};
    if (!orden_.global) marcar_.push_back(orden_.cns);
    for (const auto& q : QCIG) {
      std::string c = q.CNSCIG.str();
      if (std::find(marcar_.begin(), marcar_.end(), c) != marcar_.end()) continue;
      host::CIG_t r;
      r.CNSCIG = c;
      if (!hold_row(host::defs::CIG, &r, &found)) return false;
      if (found) st = d_.fetch(host::defs::CIG, &r, &found);
      if (!found)
        return read_ok(st) &&
               refuse("ERROR ORDEN " + c + " DE LA " + orden_.nombre + " NO ENCONTRADA PARA CONTABILIZAR");
      if (r.CONTABILIZADO.clip() == std::string_view("1"))
        return refuse("ERROR ORDEN " + c + " DE LA " + orden_.nombre + " YA CONTABILIZADA");
      marcar_.push_back(c);
    }
    return true;
  }

  // 2. The order's date and amount: a day that exists, an amount the cheque
  //    can show, in whole units, above zero.
  bool check_amount_and_date() {
    // An impossible date is never posted as another day.
    for (const auto& m : fuera_)
      if (m.column == "FECHA")
        return refuse("ERROR " + orden_.nombre + " CON FECHA NO VALIDA EN " + (orden_.global ? "CIGT" : "CIG") +
                      ".FECHA: " + m.stored);
    // The cheque shows the amount in whole units, in a figure of 16
    // positions: an amount it cannot show, or not in whole units, is never
    // posted, so the bank's credit always equals the cheque's face.
    if (!text::fits_cheque(orden_.valor))
      return refuse("ERROR " + orden_.nombre + " CON VALOR " + text::stored_amount_text(orden_.valor) +
                    " QUE EL CHEQUE NO PUEDE MOSTRAR");
    if (text::round_cents(orden_.valor) % 100 != 0)
      return refuse("ERROR " + orden_.nombre + " CON VALOR " + text::stored_amount_text(orden_.valor) +
                    " CON CENTAVOS: EL CHEQUE SE GIRA EN UNIDADES ENTERAS");
    if (text::round_cents(orden_.valor) <= 0)
      return refuse("ERROR " + orden_.nombre + " CON VALOR " + text::amount_text(orden_.valor) + " NO MAYOR QUE CERO");
    return true;
  }

  // 1-2. The order's lines, adding up to its amount to the cent.
  bool read_lines() {
    db::Status st;
    // The order's lines, in the order the voucher was validated in.
    host::CIGD_t l;
    if (orden_.global)
      l.CNSCIGT = orden_.cns;
    else
      l.CNSCIG = orden_.cns;
    db::Cursor cur;
    st = d_.select_where(host::defs::CIGD, orden_.global ? "CNSCIGT" : "CNSCIG", &l, {"CNSCIG", "CNSFCT"}, &cur);
    if (!read_ok(st)) return false;
    long long suma = 0;
    while (cur.next(&l)) {
      // A consecutive or bank account longer than its field names no row:
      // the order is never posted to what its first characters name.
      for (const auto& c : cur.misfits()) {
        if (text::same_upper(c.column, "CNSCIG"))
          return refuse("ERROR ORDEN " + c.stored + " DE LA " + orden_.nombre + " NO ENCONTRADA PARA CONTABILIZAR");
        if (text::same_upper(c.column, "BANCO") || text::same_upper(c.column, "CTA_BCO"))
          return refuse("ERROR CUENTA BANCARIA " + (c.column == "BANCO" ? c.stored : l.BANCO.str()) + " " +
                        (c.column == "CTA_BCO" ? c.stored : l.CTA_BCO.str()) + " SIN CUENTA CONTABLE PARA " +
                        orden_.nombre);
      }
      if (!text::countable(l.VALOR))
        return refuse("ERROR DETALLE DE " + orden_.nombre + " CON VALOR " + text::stored_amount_text(l.VALOR) +
                      " EN LA FACTURA " + l.N_FACTURA.str());
      lineas_.push_back(l);
      suma += text::round_cents(l.VALOR);
    }
    if (suma != text::round_cents(orden_.valor))
      return refuse("ERROR DETALLE DE " + orden_.nombre + " SUMA " +
                    text::amount_text(static_cast<double>(suma) / 100) + " Y LA ORDEN VALE " +
                    text::amount_text(orden_.valor));
    return true;
  }

  // 1-2. The paying bank account, with its ledger account and chequebook.
  bool read_bank_account() {
    bool found = false;
    db::Status st;
    banco_ = DTO.BANCO.str();
    cta_bco_ = DTO.CTA_BCO.str();
    host::BCT_t bct;
    bct.BANCO = banco_;
    bct.CTA_BCO = cta_bco_;
    st = d_.fetch(host::defs::BCT, &bct, &found);
    if (!found && !read_ok(st)) return false;
    if (!found || bct.CUENTA.blank())
      return refuse("ERROR CUENTA BANCARIA " + banco_ + " " + cta_bco_ + " SIN CUENTA CONTABLE PARA " + orden_.nombre);
    cuenta_banco_ = bct.CUENTA.str();
    ult_cheque_ = bct.ULT_CHEQUE;
    return true;
  }

  // 1-2. The invoice of each line, with its ledger account; the cheque
  //      number the lines carry.
  bool read_invoices() {
    bool found = false;
    db::Status st;
    for (const auto& linea : lineas_) {
      host::FCT_t f;
      f.CNSFCT = linea.CNSFCT;
      st = d_.fetch(host::defs::FCT, &f, &found);
      if (!found)
        return read_ok(st) && refuse("ERROR COMPROMISO " + linea.N_FACTURA.str() + " NO ENCONTRADA PARA CONTABILIZAR " +
                                     orden_.nombre);
      if (f.CUENTA.blank())
        return refuse("ERROR COMPROMISO " + linea.N_FACTURA.str() + " SIN CUENTA CONTABLE PARA CONTABILIZAR " +
                      orden_.nombre);
      cuentas_.push_back(f.CUENTA.str());
      // Blanks around the number are no part of it: " 7409" is form 7409.
      if (cheque_.empty() && !linea.N_CHEQUE.blank()) cheque_ = std::string(text::ltrim(linea.N_CHEQUE.clip()));
    }
    return true;
  }

  // 2. The numbers the posting needs: the order's own voucher number when
  //    it is to be used, a cheque number of the lines free on the account.
  bool check_numbers() {
    if (DTO.GEN_EGRESO == 0 && orden_.n_cbte.empty())
      return refuse("ERROR " + orden_.nombre + " SIN NUMERO DE COMPROBANTE");

    // A number the lines carry is used once on the account: never one that a
    // movement holds, nor one in the void register.
    if (!cheque_.empty()) {
      // The account's chequebook is held first, as the chequebook's own
      // numbers hold it: a void of this number at the same moment is then
      // seen whole, before or after. Its last number is read again under the
      // hold, so that the number carried moves it only forward from where
      // another run may just have left it (4).
      host::BCT_t chequera;
      chequera.BANCO = banco_;
      chequera.CTA_BCO = cta_bco_;
      bool found = false;
      if (!read_ok(d_.hold_ahead(host::defs::BCT, &chequera))) return false;
      // Zeros in front make no other form: "07409" is the bank's cheque 7409,
      // as the chequebook writes it, and "7409" is refused where "07409" is
      // held. The number posted stays as the lines write it.
      // On a database server the hold, both reads of the number and the
      // chequebook's read go in one round trip, in that order.
      number_use_ahead(d_, banco_, cta_bco_, cheque_, NumberForms::Any);
      if (!read_ok(d_.fetch(host::defs::BCT, &chequera, &found))) return false;
      if (found) ult_cheque_ = chequera.ULT_CHEQUE;
      ChequeUse uso = ChequeUse::Free;
      if (!cheque_number_use(cheque_, &uso, NumberForms::Any)) return false;
      if (uso != ChequeUse::Free)
        return refuse("ERROR CHEQUE " + cheque_ + (uso == ChequeUse::Issued ? " YA EMITIDO" : " ANULADO") +
                      " EN LA CUENTA " + banco_ + " " + cta_bco_ + " PARA " + orden_.nombre);
    }
    return true;
  }

  // 2. The bank movement's name, free.
  bool name_movement() {
    bool found = false;
    db::Status st;
    // The movement is named after the order; after a cancelled cheque the
    // order is paid again under the next free name ("OP-1-2", "OP-1-3", ...).
    movimiento_ = orden_.cns;
    for (int intento = 2;; ++intento) {
      host::MBC_t m;
      m.CNSMBC = movimiento_;
      st = d_.fetch(host::defs::MBC, &m, &found);
      if (!read_ok(st)) return false;
      if (!found) break;
      if (m.ANULADO.clip() != std::string_view("1") || intento > 99)
        return refuse("ERROR MOVIMIENTO BANCARIO " + movimiento_ + " YA EXISTE PARA " + orden_.nombre);
      movimiento_ = orden_.cns + "-" + std::to_string(intento);
      if (movimiento_.size() > 40)
        return refuse("ERROR MOVIMIENTO BANCARIO " + orden_.cns + " YA EXISTE PARA " + orden_.nombre);
    }
    if (movimiento_ != orden_.cns) {
      host::MCP_t mcp;
      mcp.MCPCNS = movimiento_;
      st = d_.fetch(host::defs::MCP, &mcp, &found);
      if (!read_ok(st)) return false;
      if (found) return refuse("ERROR " + orden_.nombre + " YA CONTABILIZADA");
    }
    return true;
  }

  // 1. The supplier's name, for the ledger rows' details.
  bool read_supplier() {
    bool found = false;
    host::PRO_t pro;
    pro.IDTERCERO = orden_.idtercero;
    d_.fetch(host::defs::PRO, &pro, &found);
    nombre_tercero_ = found ? pro.RAZONSOCIAL.str() : "";
    return true;
  }

  // 3. The voucher number.
  bool take_voucher_number() {
    juntas_.emplace(d_);  // writes that need no answer go to a database server together
    if (DTO.GEN_EGRESO == 0) {
      cheque_ahead();
      comprobante_ = orden_.n_cbte;
    } else {
      // The numbering starts at 0 the first time; two runs creating it at
      // the same moment both go on to take their own next number.
      host::CBTN_t numeracion;
      numeracion.COMPANIA = compania_;
      numeracion.CTA_BCO = DTO.EGRESO_BCO == 1 ? cta_bco_ : "";
      if (!written_ok(d_.insert_if_absent(host::defs::CBTN, &numeracion))) return false;
      d_.prefetch_next_number(host::defs::CBTN, "ULTIMO", &numeracion);
      cheque_ahead();
      long long n = 0;
      if (!next_counter(host::defs::CBTN, "ULTIMO", &numeracion, &n)) return false;
      comprobante_ = eight_digits(n);
    }
    return true;
  }

  // On a database server the chequebook's next number travels with the
  // voucher's, and with it the check of the number it will most likely be
  // (the one after the number read with the account): taken below when the
  // chequebook gives that number, read again otherwise. A posting that stops
  // before taking it rolls back to its savepoint, the counter with it.
  void cheque_ahead() {
    if (!cheque_.empty() || !d_.sends_ahead() || ult_cheque_ >= kLastChequeForm) return;
    host::BCT_t chequera;
    chequera.BANCO = banco_;
    chequera.CTA_BCO = cta_bco_;
    d_.prefetch_next_number(host::defs::BCT, "ULT_CHEQUE", &chequera);
    number_use_ahead(d_, banco_, cta_bco_, std::to_string(ult_cheque_ + 1));
  }

  // 4. The cheque number.
  bool take_cheque_number() {
    // A number the lines carry is used as it is; the chequebook then
    // moves past it, so that it is not issued a second time.
    // The chequebook's next number is the next blank form in the printer: a
    // voided form is passed over; a number already held on the account is
    // refused, never skipped in silence.
    host::BCT_t chequera;
    chequera.BANCO = banco_;
    chequera.CTA_BCO = cta_bco_;
    if (cheque_.empty()) {
      // No form is numbered past the chequebook's last number: the order is
      // refused with its row, never with the database's overflow.
      long long ultimo = ult_cheque_;  // as read with the account; it only grows
      for (;;) {
        if (ultimo >= kLastChequeForm) return chequebook_full();
        long long n = 0;
        bool found = false;
        if (db::Status st = d_.next_number(host::defs::BCT, "ULT_CHEQUE", &chequera, &n, &found); !st.ok)
          return last_form_taken(chequera) ? chequebook_full() : written_ok(st);
        if (n > kLastChequeForm) return chequebook_full();  // set past it by another program
        ultimo = n;
        cheque_ = std::to_string(n);
        ChequeUse uso = ChequeUse::Free;
        if (!cheque_number_use(cheque_, &uso)) return false;
        if (uso == ChequeUse::Free) break;
        if (uso == ChequeUse::Issued)
          return refuse("ERROR SIGUIENTE CHEQUE " + cheque_ + " DE LA CUENTA " + banco_ + " " + cta_bco_ +
                        " YA EMITIDO PARA " + orden_.nombre);
      }
    } else if (const long long forma = chequebook_form(cheque_); forma > ult_cheque_) {
      // A number past the chequebook's last one moves nothing: it never reaches it.
      chequera.ULT_CHEQUE = static_cast<int32_t>(forma);
      if (!written_ok(d_.update_columns(host::defs::BCT, {"ULT_CHEQUE"}, &chequera))) return false;
    }
    return true;
  }

  bool chequebook_full() {
    return refuse("ERROR CHEQUERA DE LA CUENTA " + banco_ + " " + cta_bco_ + " LLENA: NO HAY CHEQUE DESPUES DEL " +
                  std::to_string(kLastChequeForm) + " PARA " + orden_.nombre);
  }
  // After the chequebook's counter failed: true when it stands at its last
  // number (another run took that one since the account was read, and a
  // database server refuses to pass its column's limit).
  bool last_form_taken(host::BCT_t& chequera) {
    bool found = false;
    return d_.fetch(host::defs::BCT, &chequera, &found).ok && found && chequera.ULT_CHEQUE >= kLastChequeForm;
  }

  // 5. The ledger rows: a debit per line, the bank's credit for the total.
  bool write_ledger_rows() {
    fecha_ = orden_.fecha > 0 ? orden_.fecha : text::today();
    int y, m, dd;
    text::ymd_from_date(fecha_, y, m, dd);
    ahora_ = {text::today(), text::now_time()};
    const std::string beneficiario = orden_.otro_benef ? orden_.beneficiario : nombre_tercero_;
    auto base = [&]() {
      host::MCH_t r;
      r.COMPANIA = compania_;
      r.ANO = std::to_string(y);
      r.MES = two_digits(m);
      r.DIA = two_digits(dd);
      r.MCPCNS = orden_.cns;
      r.COMPROBANTE = kComprobanteEgreso;
      r.DOCUMENTO = comprobante_;
      r.NROASIENTO = comprobante_;
      r.FECHACTABLE = fecha_;
      r.BANCO_G = banco_;
      r.SUCURSAL_G = DTO.SUCURSAL.clip();
      r.CTA_BCO_G = cta_bco_;
      r.N_CHEQUE = cheque_;
      r.USUARIO = ctx_.G->GLO.USUARIO.clip();
      r.FECHA_MDF = ahora_;
      r.PROGRAMA = "TRV07";
      return r;
    };
    for (size_t i = 0; i < lineas_.size(); ++i) {
      const host::CIGD_t& l = lineas_[i];
      host::MCH_t r = base();
      r.CUENTA = cuentas_[i];
      r.IDTERCERO = orden_.idtercero;
      const std::string detalle = "PAGO FAC " + l.N_FACTURA.str() + " " + nombre_tercero_;
      r.DETALLE = detalle;
      r.VALOR = to_cents(l.VALOR);
      r.TIPO = "D";
      r.REFERENCIA2 = l.N_FACTURA.clip();
      r.REFERENCIA1 = l.CNSCIG.clip();
      r.CNSTABLA = l.TABLACNS.clip();
      if (!written_ok(d_.insert(host::defs::MCH, &r))) return false;
      QMCH.push_back(r);
    }
    {
      host::MCH_t r = base();
      r.CUENTA = cuenta_banco_;
      if (DTO.DETALLE == 1) r.IDTERCERO = orden_.idtercero;
      const std::string detalle = "CHEQUE " + cheque_ + " " + beneficiario;
      r.DETALLE = detalle;
      r.VALOR = to_cents(orden_.valor);
      r.TIPO = "C";
      r.REFERENCIA1 = orden_.cns;
      if (!written_ok(d_.insert(host::defs::MCH, &r))) return false;
      QMCH.push_back(r);
    }
    return true;
  }

  // 7. The bank movement and its lines.
  bool write_bank_movement() {
    // The movement's lines in the voucher's order, so that a reprint
    // shows the same rows.
    host::MBC_t mbc;
    mbc.CNSMBC = movimiento_;
    mbc.BANCO = banco_;
    mbc.CTA_BCO = cta_bco_;
    mbc.N_CHEQUE = cheque_;
    mbc.IDTERCERO = orden_.idtercero;
    mbc.FECHA = fecha_;
    mbc.VALOR = to_cents(orden_.valor);
    mbc.IMPRESO = "0";  // the host marks it once its page reached paper
    if (orden_.otro_benef) {
      mbc.OTRO_BENEF = "1";
      mbc.BENEFICIARIO = orden_.beneficiario;
    }
    std::string digitos;
    for (char c : comprobante_)
      if (c >= '0' && c <= '9') digitos += c;
    mbc.N_CBTE = digitos;
    mbc.COMPANIA = compania_;
    mbc.MCPCNS = orden_.cns;
    // Held back with the others on a database server: a failure of the
    // movement, or of a write held back before it, shows at the end of the
    // posting and is told there as here (movement_refused).
    if (db::Status st = d_.insert(host::defs::MBC, &mbc); !st.ok) return movement_refused(st);
    movimiento_escrito_ = d_.held_writes();
    // The ledger rows in the movement's order (sorted by reference: a row is large).
    std::vector<const host::MCH_t*> filas;
    filas.reserve(QMCH.size());
    for (const host::MCH_t& f : QMCH) filas.push_back(&f);
    std::stable_sort(filas.begin(), filas.end(), [](const host::MCH_t* a, const host::MCH_t* b) {
      if (a->TIPO.clip() != b->TIPO.clip()) return a->TIPO.clip() < b->TIPO.clip();
      return a->CUENTA.clip() < b->CUENTA.clip();
    });
    int item = 0;
    for (const host::MCH_t* fila : filas) {
      const host::MCH_t& f = *fila;
      host::MBCD_t r;
      r.CNSMBC = movimiento_;
      r.ITEM = ++item;
      r.CUENTA = f.CUENTA.view();
      r.VALOR = f.VALOR;
      r.TIPO = f.TIPO.view();
      if (!written_ok(d_.insert(host::defs::MBCD, &r))) return false;
    }
    return true;
  }

  // The movement could not be written: a concurrent run took the number
  // first (the database's unique index holds it once per account), or the
  // write failed.
  bool movement_refused(const db::Status& st) {
    ChequeUse uso = ChequeUse::Free;
    if (cheque_number_use(cheque_, &uso) && uso == ChequeUse::Issued)
      return refuse("ERROR CHEQUE " + cheque_ + " YA EMITIDO EN LA CUENTA " + banco_ + " " + cta_bco_ + " PARA " +
                    orden_.nombre);
    return written_ok(st);
  }

  // 8. The orders marked posted.
  bool mark_orders() {
    const std::vector<std::string> marca = {"CONTABILIZADO", "N_EGRESO", "CNSMBC"};
    for (const auto& c : marcar_) {
      host::CIG_t r;
      r.CNSCIG = c;
      r.CONTABILIZADO = "1";
      r.N_EGRESO = comprobante_;
      r.CNSMBC = movimiento_;
      if (!written_ok(d_.update_columns(host::defs::CIG, marca, &r))) return false;
    }
    if (orden_.global) {
      host::CIGT_t r;
      r.CNSCIGT = orden_.cns;
      r.CONTABILIZADO = "1";
      r.N_EGRESO = comprobante_;
      r.CNSMBC = movimiento_;
      if (!written_ok(d_.update_columns(host::defs::CIGT, marca, &r))) return false;
    }
    return true;
  }

  // 8. The voucher head.
  bool write_voucher_head() {
    host::MCP_t mcp;
    mcp.MCPCNS = movimiento_;
    mcp.COMPANIA = compania_;
    mcp.COMPROBANTE = kComprobanteEgreso;
    mcp.DOCUMENTO = comprobante_;
    mcp.FECHA = fecha_;
    mcp.VALOR = to_cents(orden_.valor);
    mcp.IDTERCERO = orden_.idtercero;
    mcp.USUARIO = ctx_.G->GLO.USUARIO.clip();
    if (!written_ok(d_.insert(host::defs::MCP, &mcp))) return false;
    return true;
  }

  // 8. The orders' history.
  bool write_history() {
    std::vector<std::string> historia = marcar_;
    if (orden_.global) historia.insert(historia.begin(), orden_.cns);
    for (const auto& c : historia) {
      host::CIGH_t h;
      h.CNSCIG = c;
      h.FECHA = ahora_.date;
      h.HORA = ahora_.time;
      h.USUARIO = ctx_.G->GLO.USUARIO.clip();
      std::string evento = "CONTABILIZADA EN EGRESO " + comprobante_ + " CHEQUE " + cheque_;
      if (orden_.global && c != orden_.cns) evento += " CON LA ORDEN GLOBAL " + orden_.cns;
      h.EVENTO = evento;
      if (!written_ok(d_.insert(host::defs::CIGH, &h))) return false;
    }
    return true;
  }

  // The writes held back, answered.
  bool finish_writes() {
    // On a database server the accounts of the ledger rows, which the
    // voucher reads next for their descriptions, travel with the last writes.
    if (d_.sends_ahead()) {
      std::vector<std::string> pedidas;
      for (const host::MCH_t& linea : QMCH) {
        host::CUE_t cuenta;
        cuenta.COMPANIA = linea.COMPANIA.clip();
        cuenta.CUENTA = linea.CUENTA.clip();
        std::string clave = cuenta.COMPANIA.str() + '\x01' + cuenta.CUENTA.str();
        if (std::find(pedidas.begin(), pedidas.end(), clave) != pedidas.end()) continue;
        pedidas.push_back(std::move(clave));
        d_.prefetch(host::defs::CUE, &cuenta);
      }
    }
    // Every write held back has its answer before the posting counts as done.
    juntas_.reset();
    const db::Status st = d_.flush();
    if (!st.ok && d_.failed_write() > 0 && d_.failed_write() <= movimiento_escrito_) return movement_refused(st);
    return written_ok(st);
  }

  // On a database server the reads that need only the order's name and
  // paying account travel with its row, after its hold: its lines, the
  // voucher head and movement of its name, the bank account and the
  // supplier (the invoices of the lines come with them when the caller sent
  // them ahead).
  void read_ahead(const db::TableDef& tabla, const void* orden) {
    d_.prefetch(tabla, orden);
    {
      host::CIGD_t l;
      if (orden_.global)
        l.CNSCIGT = orden_.cns;
      else
        l.CNSCIG = orden_.cns;
      d_.prefetch_where(host::defs::CIGD, orden_.global ? "CNSCIGT" : "CNSCIG", &l, {"CNSCIG", "CNSFCT"});
    }
    {
      host::PRO_t pro;
      pro.IDTERCERO = orden_.global ? ctx_.CIGT.IDTERCERO.str() : ctx_.CIG.IDTERCERO.str();
      d_.prefetch(host::defs::PRO, &pro);
    }
    host::MCP_t mcp;
    mcp.MCPCNS = orden_.cns;
    d_.prefetch(host::defs::MCP, &mcp);
    host::MBC_t mbc;
    mbc.CNSMBC = orden_.cns;
    d_.prefetch(host::defs::MBC, &mbc);
    host::BCT_t bct;
    bct.BANCO = DTO.BANCO.str();
    bct.CTA_BCO = DTO.CTA_BCO.str();
    d_.prefetch(host::defs::BCT, &bct);
  }

  // Writes that need no answer go to a database server together: the
  // voucher's numbering with its counters, the rest at the end of the
  // posting.
  struct HeldWrites {
    explicit HeldWrites(db::Database& d) : d_(d) { d_.defer_writes(true); }
    ~HeldWrites() { d_.defer_writes(false); }
    db::Database& d_;
  };

  // Adds one to a counter column and gives its new value; 0 when the row
  // does not exist. One statement, so the step is atomic on every backend.
  bool next_counter(const db::TableDef& tabla, const char* columna, const void* clave, long long* n) {
    bool found = false;
    return written_ok(d_.next_number(tabla, columna, clave, n, &found));
  }

  // Holds an order's row until the transaction ends, so that a run posting
  // the same order waits for it; *found tells whether the row exists.
  bool hold_row(const db::TableDef& tabla, const void* clave, bool* found) {
    return read_ok(d_.hold(tabla, clave, found));
  }

  // Whether a cheque number of the paying account is free, held by a bank
  // movement (issued, or cancelled: its number stays used), or voided.
  enum class ChequeUse { Free, Issued, Voided };
  bool cheque_number_use(const std::string& numero, ChequeUse* uso, NumberForms formas = NumberForms::Exact) {
    NumberUse u;
    if (!read_ok(number_use(d_, banco_, cta_bco_, numero, &u, formas))) return false;
    *uso = u.kind == NumberUse::Held     ? ChequeUse::Issued
           : u.kind == NumberUse::Voided ? ChequeUse::Voided
                                         : ChequeUse::Free;
    return true;
  }

  bool refuse(const std::string& mensaje) {
    host::log_row(ctx_, mensaje);
    return false;
  }
  // A read that failed in the driver refuses the posting with its message.
  bool read_ok(const db::Status& st) {
    if (st.ok || st.code == db::kNotFound) return true;
    return refuse("ERROR AL LEER PARA CONTABILIZAR " + orden_.nombre + ": " + st.text());
  }
  bool written_ok(const db::Status& st) {
    if (st.ok) return true;
    return refuse("ERROR AL CONTABILIZAR " + orden_.nombre + ": " + st.text());
  }

  host::Context& ctx_;
  db::Database& d_;
  std::vector<host::QCIG_t>& QCIG;
  std::vector<host::MCH_t>& QMCH;
  host::DTO_t& DTO;

  std::string compania_;
  Order orden_;
  db::Misfits fuera_;                // values of the order's row that did not fit its fields
  std::vector<std::string> marcar_;  // plain orders marked posted
  std::vector<host::CIGD_t> lineas_;
  std::vector<std::string> cuentas_;  // ledger account of each line's invoice
  std::string banco_, cta_bco_, cuenta_banco_, nombre_tercero_;
  long long ult_cheque_ = 0;  // the chequebook's last number used: as read with the account, again under its hold
  std::string comprobante_, cheque_;
  std::string movimiento_;            // consecutive of the bank movement written
  long movimiento_escrito_ = 0;       // its number among the writes held back (0: answered at once)
  text::Date fecha_ = 0;              // the posting's date: the order's, or today's
  text::DateTime ahora_;              // when the posting is written
  std::optional<HeldWrites> juntas_;  // the writes held back now
};

}  // namespace

uint8_t contab_orden(host::Context& ctx, std::vector<host::QCIG_t>& QCIG, std::vector<host::MCH_t>& QMCH,
                     host::DTO_t& DTO) {
  return Posting(ctx, QCIG, QMCH, DTO).run();
}

}  // namespace services
