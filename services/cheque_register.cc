// The cheque register's commands. Each one:
//   1. reads and checks everything it needs (refusals change nothing);
//   2. begins one transaction over the tables it changes, holds the rows it
//      changes and reads them again, so that a command on the same movement
//      or chequebook that committed meanwhile is seen whole;
//   3. writes, and commits; any failure rolls the whole command back.
#include "services/cheque_register.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "host/tables.h"
#include "platform/text/amounts.h"
#include "platform/text/cp1252.h"
#include "services/contab_orden.h"
#include "services/delivery_journal.h"

namespace services {
namespace {

// Every table a register command writes, for its transaction.
const std::vector<std::string> kTables = {"MBC", "MBCA", "MCH", "MCP", "BCT", "CIG", "CIGT", "CIGH"};
constexpr int kLockWaitMs = 5000;

std::string u8(std::string_view cp1252) { return text::to_utf8(text::rtrim(cp1252)); }

RegisterResult done(std::string m) { return {RegisterResult::Done, std::move(m)}; }
RegisterResult refused(std::string m) { return {RegisterResult::Refused, std::move(m)}; }
RegisterResult failed(const std::string& what, const db::Status& st) {
  return {RegisterResult::Failed, what + ": " + st.message};
}

bool printable(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string ph(db::Database& d, int n) { return d.backend().placeholder(n); }

// A transaction that rolls back unless it was committed.
class Transaction {
 public:
  explicit Transaction(db::Database& d) : d_(d) {}
  ~Transaction() {
    if (open_) d_.rollback();
  }
  // Begins it; false, with *r the failure, when it cannot.
  bool begin(RegisterResult* r) {
    db::Status st = d_.begin(kTables, kLockWaitMs);
    open_ = st.ok;
    if (!st.ok) *r = failed("cannot begin the transaction", st);
    return st.ok;
  }
  db::Status commit() {
    open_ = false;
    return d_.commit();
  }

 private:
  db::Database& d_;
  bool open_ = false;
};

// A row of the void register: the account's cheque number, the movement
// that held it (none for a blank form), its class ("R" reissued, "V" voided
// form, "C" cancelled), why, who and when.
db::Status add_void_row(db::Database& d, const std::string& bank, const std::string& account, const std::string& number,
                        const std::string& movement, const char* kind, const std::string& reason,
                        const std::string& user) {
  host::MBCA_t a;
  a.BANCO = bank;
  a.CTA_BCO = account;
  a.N_CHEQUE = number;
  a.CNSMBC = movement;
  a.CLASE = kind;
  a.MOTIVO = reason;
  a.USUARIO = user;
  a.FECHA = text::today();
  a.HORA = text::now_time();
  return d.insert(host::defs::MBCA, &a);
}

// A history row of the order the movement paid.
db::Status add_history(db::Database& d, const std::string& order_cns, const std::string& user,
                       const std::string& event) {
  if (text::rtrim(order_cns).empty()) return db::Status::OK();
  host::CIGH_t h;
  h.CNSCIG = order_cns;
  h.FECHA = text::today();
  h.HORA = text::now_time();
  h.USUARIO = user;
  h.EVENTO = event;
  return d.insert(host::defs::CIGH, &h);
}

// The movement, read; a refusal when it does not exist (naming an order not
// yet posted when the consecutive is one) or is cancelled.
bool read_movement(db::Database& d, const std::string& cns, host::MBC_t* m, RegisterResult* r) {
  if (text::rtrim(cns).empty()) {
    *r = refused("no movement given");
    return false;
  }
  m->CNSMBC = cns;
  bool found = false;
  db::Status st = d.fetch(host::defs::MBC, m, &found);
  if (!st.ok && st.code != db::kNotFound) {
    *r = failed("movement " + u8(cns), st);
    return false;
  }
  if (!found) {
    host::CIG_t o;
    o.CNSCIG = cns;
    bool is_order = false;
    d.fetch(host::defs::CIG, &o, &is_order);
    if (!is_order) {
      host::CIGT_t g;
      g.CNSCIGT = cns;
      d.fetch(host::defs::CIGT, &g, &is_order);
    }
    *r = refused(is_order ? "order " + u8(cns) + " is not posted yet: it has no cheque"
                          : "no bank movement " + u8(cns) + " (trv07 cheques lists them)");
    return false;
  }
  if (m->ANULADO.clip() == std::string_view("1")) {
    *r = refused("movement " + u8(cns) + " is cancelled: its cheque " + u8(m->N_CHEQUE.view()) + " stays void");
    return false;
  }
  if (m->N_CHEQUE.blank()) {
    *r = refused("movement " + u8(cns) + " has no cheque number");
    return false;
  }
  return true;
}

bool valid_reason(const std::string& reason, RegisterResult* r) {
  if (text::rtrim(reason).empty()) {
    *r = refused("--reason: say why (it is kept in the void register)");
    return false;
  }
  if (!printable(reason) || reason.size() > 100) {
    *r = refused("--reason: at most 100 characters, without control characters");
    return false;
  }
  return true;
}

std::string full_chequebook(const std::string& bank, const std::string& account) {
  return "the chequebook of " + u8(bank) + " " + u8(account) + " is full: no form is numbered past " +
         std::to_string(kLastChequeForm) + ", the largest number its counter holds";
}

// The chequebook's next number for the account: voided forms passed over, a
// number already held refused, and none past the chequebook's last number.
// Inside the transaction.
bool next_cheque(db::Database& d, const std::string& bank, const std::string& account, std::string* number,
                 RegisterResult* r) {
  host::BCT_t chequebook;
  chequebook.BANCO = bank;
  chequebook.CTA_BCO = account;
  // Held and read first, so that its last number is known before it is moved.
  bool found = false;
  db::Status st = d.hold_ahead(host::defs::BCT, &chequebook);
  if (st.ok) st = d.fetch(host::defs::BCT, &chequebook, &found);
  if (!st.ok && st.code != db::kNotFound) {
    *r = failed("the chequebook of " + u8(bank) + " " + u8(account), st);
    return false;
  }
  if (!found) {
    *r = refused("bank account " + u8(bank) + " " + u8(account) + " has no chequebook");
    return false;
  }
  long long last = chequebook.ULT_CHEQUE;
  for (int round = 0; round < 100000; ++round) {
    if (last >= kLastChequeForm) {
      *r = refused(full_chequebook(bank, account));
      return false;
    }
    long long n = 0;
    st = d.next_number(host::defs::BCT, "ULT_CHEQUE", &chequebook, &n, &found);
    if (!st.ok) {
      *r = failed("the chequebook of " + u8(bank) + " " + u8(account), st);
      return false;
    }
    // A counter set past the last number by another program (a column that holds more).
    if (n > kLastChequeForm) {
      *r = refused(full_chequebook(bank, account));
      return false;
    }
    last = n;
    *number = std::to_string(n);
    NumberUse use;
    st = number_use(d, bank, account, *number, &use);
    if (!st.ok) {
      *r = failed("cheque " + *number, st);
      return false;
    }
    if (use.kind == NumberUse::Free) return true;
    if (use.kind == NumberUse::Held) {
      *r = refused("the chequebook's next number " + *number + " of account " + u8(bank) + " " + u8(account) +
                   " is already held by movement " + u8(use.movement));
      return false;
    }
  }
  *r = refused("the chequebook of " + u8(bank) + " " + u8(account) + " finds no free number");
  return false;
}

// The opening of a command on one issued movement (reissue, cancel): the
// reason checked, the movement read and checked, the transaction begun, and
// the movement held and read again inside it. Another command on the same
// movement that committed meanwhile is seen whole: this one is refused as it
// would be had it started after the other (cancelled), or because the cheque
// it was asked about now carries another number. False, with *r the refusal
// or failure, when the command cannot go on.
bool open_on_movement(db::Database& d, const std::string& cns, const std::string& reason, Transaction& tx,
                      host::MBC_t* m, RegisterResult* r) {
  if (!valid_reason(reason, r) || !read_movement(d, cns, m, r)) return false;
  const std::string number = m->N_CHEQUE.str();
  if (!tx.begin(r)) return false;
  // The hold travels with the read on a database server.
  if (db::Status st = d.hold_ahead(host::defs::MBC, m); !st.ok) {
    *r = failed("movement " + u8(cns), st);
    return false;
  }
  if (!read_movement(d, cns, m, r)) return false;
  if (m->N_CHEQUE.str() != number) {
    *r = refused("movement " + u8(cns) + ": its cheque " + u8(number) + " was renumbered to " + u8(m->N_CHEQUE.view()) +
                 " meanwhile; nothing done (trv07 cheques shows it)");
    return false;
  }
  return true;
}

// The two reads that tell what holds a number: the movements, then the void
// register, with the values they share. In any form, a number of digits is
// also found written with zeros in front, or without them: "01005" and
// "1005" are one form of the bank's.
struct NumberReads {
  std::string movements, voided;
  std::vector<db::Param> values;
  NumberReads(db::Database& d, const std::string& bank, const std::string& account, const std::string& number,
              NumberForms forms) {
    const bool digits = forms == NumberForms::Any && text::all_digits(number);
    const std::string cheque = digits ? "ltrim(rtrim(N_CHEQUE), '0')" : "rtrim(N_CHEQUE)";
    const std::string where =
        " WHERE rtrim(BANCO) = " + ph(d, 1) + " AND rtrim(CTA_BCO) = " + ph(d, 2) + " AND " + cheque + " = " + ph(d, 3);
    const size_t cifra = number.find_first_not_of('0');
    const std::string value = !digits ? number : cifra == std::string::npos ? "" : number.substr(cifra);
    values = {db::Param::host_text(bank), db::Param::host_text(account), db::Param::host_text(value)};
    // The index of the issued numbers holds only non-blank ones: naming its
    // condition lets both databases look the number up there, not read every
    // movement.
    const std::string en_indice = text::rtrim(number).empty() ? "" : " AND rtrim(N_CHEQUE) <> ''";
    movements = "SELECT CNSMBC FROM MBC" + where + en_indice;
    voided = "SELECT CNSMBC FROM MBCA" + where;
  }
};

}  // namespace

db::Status number_use(db::Database& d, const std::string& bank, const std::string& account, const std::string& number,
                      NumberUse* use, NumberForms forms) {
  *use = NumberUse();
  const NumberReads q(d, bank, account, number, forms);
  db::ResultSet rs;
  db::Status st = d.execute(q.movements, q.values, &rs);
  if (!st.ok) return st;
  if (!rs.rows.empty()) {
    use->kind = NumberUse::Held;
    use->movement = db::host_text(rs.rows[0][0]);
    return st;
  }
  st = d.execute(q.voided, q.values, &rs);
  if (st.ok && !rs.rows.empty()) {
    use->kind = NumberUse::Voided;
    use->movement = db::host_text(rs.rows[0][0]);
  }
  return st;
}

void number_use_ahead(db::Database& d, const std::string& bank, const std::string& account, const std::string& number,
                      NumberForms forms) {
  if (!d.sends_ahead()) return;
  const NumberReads q(d, bank, account, number, forms);
  d.prefetch_execute(q.movements, q.values);
  d.prefetch_execute(q.voided, q.values);
}

long long chequebook_form(std::string_view number) {
  if (!text::all_digits(number)) return 0;
  const size_t first = number.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  const std::string_view digits = number.substr(first);
  if (digits.size() > std::to_string(kLastChequeForm).size()) return 0;
  const long long form = std::stoll(std::string(digits));
  return form <= kLastChequeForm ? form : 0;
}

RegisterResult reissue(db::Database& d, const std::string& cns, const std::string& reason, const std::string& user) {
  RegisterResult r;
  host::MBC_t m;
  Transaction tx(d);
  if (!open_on_movement(d, cns, reason, tx, &m, &r)) return r;
  const std::string bank_code = m.BANCO.str(), account_no = m.CTA_BCO.str(), old_number = m.N_CHEQUE.str();
  db::Status st;
  std::string new_number;
  if (!next_cheque(d, bank_code, account_no, &new_number, &r)) return r;

  if (!(st = add_void_row(d, bank_code, account_no, old_number, cns, "R", reason, user)).ok)
    return failed("the void register", st);

  host::MBC_t changed = m;
  changed.N_CHEQUE = new_number;
  changed.IMPRESO = "0";
  if (!(st = d.update_columns(host::defs::MBC, {"N_CHEQUE", "IMPRESO"}, &changed)).ok)
    return failed("movement " + u8(cns), st);

  // The ledger rows the posting wrote carry the number, and the credit's
  // text names it ("CHEQUE n ...").
  auto where = [&](int first) {
    return " WHERE MCPCNS = " + ph(d, first) + " AND COMPROBANTE = " + ph(d, first + 1) +
           " AND rtrim(BANCO_G) = " + ph(d, first + 2) + " AND rtrim(CTA_BCO_G) = " + ph(d, first + 3) +
           " AND rtrim(N_CHEQUE) = " + ph(d, first + 4);
  };
  const std::vector<db::Param> rows = {db::Param::host_text(m.MCPCNS.view()), db::Param::host_text(kComprobanteEgreso),
                                       db::Param::host_text(bank_code), db::Param::host_text(account_no),
                                       db::Param::host_text(old_number)};
  auto with_rows = [&](std::vector<db::Param> before, std::vector<db::Param> after = {}) {
    before.insert(before.end(), rows.begin(), rows.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  db::ResultSet details;
  if (!(st = d.execute("SELECT DISTINCT DETALLE FROM MCH" + where(1), rows, &details)).ok)
    return failed("the ledger rows", st);
  const std::string prefix = "CHEQUE " + old_number + " ";
  for (const auto& detail_row : details.rows) {
    const std::string before = text::from_utf8(detail_row[0].value_or(""));
    if (before.rfind(prefix, 0) != 0) continue;
    std::string after = "CHEQUE " + new_number + " " + before.substr(prefix.size());
    if (after.size() > 60) after.resize(60);
    if (!(st = d.execute("UPDATE MCH SET DETALLE = " + ph(d, 1) + where(2) + " AND DETALLE = " + ph(d, 7),
                         with_rows({db::Param::host_text(after)}, {db::Param::host_text(before)})))
             .ok)
      return failed("the ledger rows", st);
  }
  if (!(st = d.execute("UPDATE MCH SET N_CHEQUE = " + ph(d, 1) + where(2),
                       with_rows({db::Param::host_text(new_number)})))
           .ok)
    return failed("the ledger rows", st);
  if (!(st = add_history(d, m.MCPCNS.str(), user,
                         "CHEQUE " + old_number + " REEMPLAZADO POR " + new_number + ": " + reason))
           .ok)
    return failed("the order's history", st);
  if (!(st = tx.commit()).ok) return failed("cannot commit", st);
  return done("movement " + u8(cns) + ": cheque " + u8(old_number) + " replaced by " + new_number + " on account " +
              u8(bank_code) + " " + u8(account_no) + " (" + u8(old_number) +
              " is in the void register); print it with: trv07 run " + u8(cns) + ":MBC");
}

RegisterResult void_forms(db::Database& d, const std::string& bank, const std::string& account,
                          const std::vector<std::string>& numbers, const std::string& reason, const std::string& user) {
  RegisterResult r;
  if (!valid_reason(reason, &r)) return r;
  if (numbers.empty()) return refused("no cheque number given");
  host::BCT_t bct;
  bct.BANCO = bank;
  bct.CTA_BCO = account;
  bool found = false;
  db::Status st = d.fetch(host::defs::BCT, &bct, &found);
  if (!st.ok && st.code != db::kNotFound) return failed("bank account " + u8(bank) + " " + u8(account), st);
  if (!found) return refused("--bank " + u8(bank) + " --account " + u8(account) + ": no such bank account");
  std::set<std::string> seen;
  for (const auto& n : numbers) {
    const std::string number(text::rtrim(n));
    if (number.empty() || !printable(number) || number.size() > 16)
      return refused("cheque number \"" + u8(n) + "\": a number of at most 16 characters");
    // The chequebook passes over a voided number only when it is written as
    // the chequebook writes its own: digits, no sign, blank or leading zero.
    if (!text::all_digits(number) || number[0] == '0')
      return refused("cheque number \"" + u8(n) + "\": the number of a form, in digits without a leading zero");
    if (!seen.insert(number).second) return refused("cheque number " + u8(number) + " is given twice");
  }
  // The numbers are checked and voided inside one transaction that holds the
  // account's chequebook: a run taking its next number meanwhile either comes
  // first, and its number is refused here as used, or waits, and passes over
  // the voided number.
  Transaction tx(d);
  if (!tx.begin(&r)) return r;
  if (!(st = d.hold(host::defs::BCT, &bct, &found)).ok)
    return failed("bank account " + u8(bank) + " " + u8(account), st);
  for (const auto& number : seen) {
    NumberUse use;
    if (!(st = number_use(d, bank, account, number, &use, NumberForms::Any)).ok)
      return failed("cheque " + u8(number), st);
    if (use.kind == NumberUse::Held)
      return refused("cheque number " + u8(number) + " is already used by movement " + u8(use.movement) +
                     " (a spoiled cheque is replaced with trv07 reissue, a cheque stopped with trv07 cancel)");
    if (use.kind == NumberUse::Voided) return refused("cheque number " + u8(number) + " is already voided");
  }
  for (const auto& number : seen) {
    if (!(st = add_void_row(d, bank, account, number, "", "V", reason, user)).ok)
      return failed("cheque number " + u8(number), st);
  }
  if (!(st = tx.commit()).ok) return failed("cannot commit", st);
  std::string list;
  for (const auto& n : numbers) list += (list.empty() ? "" : ", ") + u8(n);
  return done("voided on account " + u8(bank) + " " + u8(account) + ": " + list);
}

RegisterResult cancel(db::Database& d, const std::string& cns, const std::string& reason, const std::string& user) {
  RegisterResult r;
  host::MBC_t m;
  Transaction tx(d);
  if (!open_on_movement(d, cns, reason, tx, &m, &r)) return r;
  const std::string bank_code = m.BANCO.str(), account_no = m.CTA_BCO.str(), number = m.N_CHEQUE.str();

  // The posted rows of the cheque, reversed: debit and credit exchanged,
  // dated today.
  db::ResultSet rs;
  db::Status st =
      d.execute("SELECT * FROM MCH WHERE MCPCNS = " + ph(d, 1) + " AND COMPROBANTE = " + ph(d, 2) +
                    " AND rtrim(BANCO_G) = " + ph(d, 3) + " AND rtrim(CTA_BCO_G) = " + ph(d, 4) +
                    " AND rtrim(N_CHEQUE) = " + ph(d, 5),
                {db::Param::host_text(m.MCPCNS.view()), db::Param::host_text("EGRESO"), db::Param::host_text(bank_code),
                 db::Param::host_text(account_no), db::Param::host_text(number)},
                &rs);
  if (!st.ok) return failed("the ledger rows", st);
  if (rs.rows.empty())
    return refused("movement " + u8(cns) + " has no posted ledger rows for cheque " + u8(number) + " to reverse");
  db::Cursor rows(&host::defs::MCH, std::move(rs));
  host::MCH_t f;
  const text::Date today_date = text::today();
  int y = 0, month = 0, day = 0;
  text::ymd_from_date(today_date, y, month, day);
  char two_digits[8];
  while (rows.next(&f)) {
    f.TIPO = f.TIPO.clip() == std::string_view("D") ? "C" : "D";
    f.ANO = std::to_string(y);
    std::snprintf(two_digits, sizeof two_digits, "%02d", month);
    f.MES = two_digits;
    std::snprintf(two_digits, sizeof two_digits, "%02d", day);
    f.DIA = two_digits;
    f.FECHACTABLE = today_date;
    f.COMPROBANTE = kComprobanteAnulacion;
    f.DETALLE = "ANULA CHEQUE " + number + " " + reason;
    f.USUARIO = user;
    f.FECHA_MDF = text::DateTime{today_date, text::now_time()};
    f.PROGRAMA = "TRV07";
    if (!(st = d.insert(host::defs::MCH, &f)).ok) return failed("the reversing entry", st);
  }

  host::MBC_t cancelled_copy = m;
  cancelled_copy.ANULADO = "1";
  if (!(st = d.update_columns(host::defs::MBC, {"ANULADO"}, &cancelled_copy)).ok)
    return failed("movement " + u8(cns), st);
  if (!(st = add_void_row(d, bank_code, account_no, number, cns, "C", reason, user)).ok)
    return failed("the void register", st);

  // The orders it paid are open to be paid again.
  db::ResultSet orders;
  if (!(st = d.execute("SELECT CNSCIG FROM CIG WHERE CNSMBC = " + ph(d, 1), {db::Param::host_text(cns)}, &orders)).ok)
    return failed("the orders", st);
  for (const char* table : {"CIG", "CIGT"}) {
    const std::string sql = std::string("UPDATE ") + table + " SET CONTABILIZADO = '', N_EGRESO = '', CNSMBC = '' " +
                            "WHERE CNSMBC = " + ph(d, 1);
    if (!(st = d.execute(sql, {db::Param::host_text(cns)})).ok) return failed("the orders", st);
  }
  std::set<std::string> reopened;
  for (const auto& o : orders.rows) reopened.insert(db::host_text(o[0]));
  reopened.insert(m.MCPCNS.str());
  for (const auto& o : reopened)
    if (!(st = add_history(d, o, user, "CHEQUE " + number + " ANULADO: " + reason)).ok)
      return failed("the order's history", st);
  if (!(st = tx.commit()).ok) return failed("cannot commit", st);
  std::string list;
  for (const auto& o : reopened)
    if (!o.empty()) list += (list.empty() ? "" : ", ") + u8(o);
  return done("movement " + u8(cns) + ": cheque " + u8(number) + " of account " + u8(bank_code) + " " + u8(account_no) +
              " cancelled, its posting reversed; payable again: " + (list.empty() ? "no order" : list));
}

RegisterResult chequebook(db::Database& d, const std::string& bank, const std::string& account, long long next) {
  host::BCT_t bct;
  bct.BANCO = bank;
  bct.CTA_BCO = account;
  bool found = false;
  db::Status st = d.fetch(host::defs::BCT, &bct, &found);
  if (!st.ok && st.code != db::kNotFound) return failed("bank account " + u8(bank) + " " + u8(account), st);
  if (!found) return refused("--bank " + u8(bank) + " --account " + u8(account) + ": no such bank account");
  const std::string name = "chequebook of " + u8(bank) + " " + u8(account);
  const long long current = static_cast<long long>(bct.ULT_CHEQUE) + 1;
  const std::string last = std::to_string(kLastChequeForm);
  if (next == 0) {
    // The form the next cheque goes on, as the posting takes it: voided
    // forms are passed over, a number held by a movement stops the posting,
    // and none comes after the chequebook's last number.
    long long form = current;
    NumberUse use;
    for (; form <= kLastChequeForm; ++form) {
      if (!(st = number_use(d, bank, account, std::to_string(form), &use)).ok)
        return failed("cheque " + std::to_string(form), st);
      if (use.kind != NumberUse::Voided) break;
    }
    const std::string voided = form > current ? std::to_string(current) +
                                                    (form - 1 > current ? " to " + std::to_string(form - 1) : "") +
                                                    " voided, passed over"
                                              : "";
    if (form > kLastChequeForm)
      return done(name + ": full, no form is numbered past " + last + (voided.empty() ? "" : " (" + voided + ")") +
                  ", so the run refuses every order whose lines carry no cheque number of their own");
    std::string shown = name + ": next form " + std::to_string(form);
    if (!voided.empty()) shown += " (" + voided + ")";
    if (use.kind == NumberUse::Held)
      shown += "; that number is already used by movement " + u8(use.movement) +
               ", so the run refuses the next cheque until the chequebook is moved on past it (--next)";
    return done(shown);
  }
  if (next > kLastChequeForm)
    return refused("--next " + std::to_string(next) + ": no form is numbered past " + last +
                   ", the largest number a chequebook's counter holds");
  if (next <= current)
    return refused("--next " + std::to_string(next) + ": the " + name +
                   (current > kLastChequeForm ? " is full" : " is at " + std::to_string(current)) +
                   " and never moves back");
  NumberUse use;
  if (!(st = number_use(d, bank, account, std::to_string(next), &use)).ok)
    return failed("cheque " + std::to_string(next), st);
  if (use.kind != NumberUse::Free)
    return refused("--next " + std::to_string(next) + ": that number is already " +
                   (use.kind == NumberUse::Held ? "used by movement " + u8(use.movement) : std::string("voided")));
  Transaction tx(d);
  RegisterResult r;
  if (!tx.begin(&r)) return r;
  auto whole = [](long long v) {
    db::Param p;
    p.type = db::Type::Long;
    p.integer = v;
    return p;
  };
  // Only from where it was read: a run that took a number meanwhile wins.
  db::ResultSet rs;
  st = d.execute("UPDATE BCT SET ULT_CHEQUE = " + ph(d, 1) + " WHERE BANCO = " + ph(d, 2) +
                     " AND CTA_BCO = " + ph(d, 3) + " AND ULT_CHEQUE = " + ph(d, 4) + " RETURNING ULT_CHEQUE",
                 {whole(next - 1), db::Param::host_text(bank), db::Param::host_text(account), whole(current - 1)}, &rs);
  if (!st.ok) return failed("the " + name, st);
  if (rs.rows.empty()) return refused("the " + name + " moved while it was read; look at it again");
  if (!(st = tx.commit()).ok) return failed("cannot commit", st);
  return done(name + ": next form " + std::to_string(next) + " (was " + std::to_string(current) + "; " +
              std::to_string(current) + (next - 1 > current ? " to " + std::to_string(next - 1) : "") +
              " left unused)");
}

std::string payee_as_printed(std::string_view name) {
  // "*** " + name + " **********" in 100 positions.
  std::string n(text::rtrim(name));
  if (n.size() > 96) n.resize(96);
  return n;
}

db::Status cheque_register(db::Database& d, const RegisterFilter& filter, std::vector<RegisterLine>* out) {
  out->clear();
  std::vector<RegisterLine> all_lines;
  auto account_wanted = [&](const std::string& b, const std::string& a) {
    return (filter.bank.empty() || b == std::string(text::rtrim(filter.bank))) &&
           (filter.account.empty() || a == std::string(text::rtrim(filter.account)));
  };
  auto date_wanted = [&](text::Date f) { return (!filter.from || f >= filter.from) && (!filter.to || f <= filter.to); };
  // A line of the given kind from a row whose first columns are the bank, the
  // account, the cheque number and the movement (or order).
  auto line_of = [](const std::vector<std::optional<std::string>>& r, RegisterLine::Kind kind) {
    RegisterLine l;
    l.kind = kind;
    l.bank = db::host_text(r[0]);
    l.account = db::host_text(r[1]);
    l.cheque = db::host_text(r[2]);
    l.movement = db::host_text(r[3]);
    return l;
  };
  auto keep = [&](RegisterLine l) {
    if (account_wanted(l.bank, l.account) && date_wanted(l.date)) all_lines.push_back(std::move(l));
  };

  // What reached paper.
  db::ResultSet rs;
  db::Status st = d.execute(
      "SELECT CNSMBC, N_CHEQUE, TRABAJO FROM MBCE WHERE CNSMBC <> '' AND MEDIO IN ('IMPRESORA', 'ARCHIVO')", {}, &rs);
  if (!st.ok) return st;
  // Each number on paper, and whether only as handed over, unconfirmed.
  std::map<std::pair<std::string, std::string>, bool> on_paper;
  for (const auto& r : rs.rows) {
    const bool unconfirmed = db::host_text(r[2]) == kUnconfirmed;
    auto [at, added] = on_paper.insert({{db::host_text(r[0]), db::host_text(r[1])}, unconfirmed});
    if (!added) at->second = at->second && unconfirmed;
  }
  // Why numbers were voided or cheques cancelled.
  std::map<std::tuple<std::string, std::string, std::string>, std::string> reasons;

  st = d.execute("SELECT BANCO, CTA_BCO, N_CHEQUE, CNSMBC, CLASE, MOTIVO, FECHA FROM MBCA", {}, &rs);
  if (!st.ok) return st;
  for (const auto& r : rs.rows) {
    RegisterLine l = line_of(r, RegisterLine::Void);
    l.reason = db::host_text(r[5]);
    l.date = text::date_from_iso(r[6].value_or(""));
    reasons[{l.bank, l.account, l.cheque}] = l.reason;
    if (db::host_text(r[4]) == "C") continue;  // the cancelled movement stands for it
    keep(std::move(l));
  }

  st = d.execute(
      "SELECT M.BANCO, M.CTA_BCO, M.N_CHEQUE, M.CNSMBC, M.OTRO_BENEF, M.BENEFICIARIO, P.RAZONSOCIAL, M.VALOR, M.FECHA, "
      "M.ANULADO FROM MBC M LEFT JOIN PRO P ON P.IDTERCERO = M.IDTERCERO WHERE rtrim(M.N_CHEQUE) <> ''",
      {}, &rs);
  if (!st.ok) return st;
  for (const auto& r : rs.rows) {
    RegisterLine l = line_of(r, db::host_text(r[9]) == "1" ? RegisterLine::Cancelled : RegisterLine::Issued);
    l.payee = payee_as_printed(db::host_text(r[4]) == "1" ? db::host_text(r[5]) : db::host_text(r[6]));
    l.amount = std::strtod(r[7].value_or("0").c_str(), nullptr);
    l.date = text::date_from_iso(r[8].value_or(""));
    const auto paper = on_paper.find({l.movement, l.cheque});
    l.printed = paper != on_paper.end();
    l.unconfirmed = l.printed && paper->second;
    if (l.kind == RegisterLine::Cancelled) l.reason = reasons[{l.bank, l.account, l.cheque}];
    keep(std::move(l));
  }

  // Pages printed without posting: a number on paper that no movement holds.
  st = d.execute(
      "SELECT DISTINCT BANCO, CTA_BCO, N_CHEQUE, CNSCIG, FECHA FROM MBCE WHERE CNSMBC = '' AND rtrim(N_CHEQUE) <> '' "
      "AND MEDIO IN ('IMPRESORA', 'ARCHIVO')",
      {}, &rs);
  if (!st.ok) return st;
  for (const auto& r : rs.rows) {
    RegisterLine l = line_of(r, RegisterLine::PrintedOnly);
    l.date = text::date_from_iso(r[4].value_or(""));
    l.printed = true;
    keep(std::move(l));
  }

  // Account by account, in number order (numbers that are all digits by
  // their value, before any other).
  auto sort_key = [](const RegisterLine& l) {
    const bool numeric = text::all_digits(l.cheque);
    return std::make_tuple(l.bank, l.account, numeric ? 0 : 1, numeric ? l.cheque.size() : 0, l.cheque,
                           static_cast<int>(l.kind), l.movement);
  };
  std::stable_sort(all_lines.begin(), all_lines.end(),
                   [&](const RegisterLine& a, const RegisterLine& b) { return sort_key(a) < sort_key(b); });
  for (size_t i = 0; i < all_lines.size(); ++i) {
    if (i > 0) {
      const RegisterLine& p = all_lines[i - 1];
      const RegisterLine& l = all_lines[i];
      if (p.bank == l.bank && p.account == l.account && text::all_digits(p.cheque) && text::all_digits(l.cheque)) {
        const long long a = std::atoll(p.cheque.c_str()), b = std::atoll(l.cheque.c_str());
        if (b > a + 1) {
          RegisterLine g;
          g.kind = RegisterLine::Gap;
          g.bank = l.bank;
          g.account = l.account;
          g.cheque = std::to_string(a + 1);
          g.last = std::to_string(b - 1);
          out->push_back(std::move(g));
        }
      }
    }
    out->push_back(all_lines[i]);
  }
  return db::Status::OK();
}

namespace {

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string register_csv(const std::vector<RegisterLine>& lines) {
  std::string out = "account,cheque_number,issue_date,amount,payee,status\r\n";
  for (const auto& l : lines) {
    const char* status_text = l.kind == RegisterLine::Issued      ? "issued"
                              : l.kind == RegisterLine::Cancelled ? "cancelled"
                              : l.kind == RegisterLine::Void      ? "void"
                                                                  : nullptr;
    if (!status_text) continue;
    const bool with_amount = l.kind != RegisterLine::Void;
    const std::vector<std::string> fields = {u8(l.account),
                                             u8(l.cheque),
                                             text::date_to_iso(l.date),
                                             with_amount ? std::to_string(text::round_whole(l.amount)) : "",
                                             with_amount ? u8(l.payee) : "",
                                             status_text};
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + csv_field(fields[i]);
    out += "\r\n";
  }
  return out;
}

std::string register_text(const std::vector<RegisterLine>& lines) {
  std::string out, account_no;
  char buf[512];
  for (const auto& l : lines) {
    const std::string this_account = u8(l.bank) + " " + u8(l.account);
    if (this_account != account_no) {
      out += (account_no.empty() ? "" : "\n") + std::string("account ") + this_account + "\n";
      account_no = this_account;
    }
    if (l.kind == RegisterLine::Gap) {
      out += "  " + l.cheque + (l.last == l.cheque ? "" : " to " + l.last) + ": no cheque (gap)\n";
      continue;
    }
    std::string status_text;
    switch (l.kind) {
      case RegisterLine::Issued:
        status_text = !l.printed      ? "issued, not printed"
                      : l.unconfirmed ? "issued, handed to the printer, not confirmed by the print system "
                                        "(its run is printing it, or ended before the answer: look whether it "
                                        "came out)"
                                      : "issued, printed";
        break;
      case RegisterLine::Cancelled:
        status_text = "cancelled: " + u8(l.reason);
        break;
      case RegisterLine::Void:
        status_text = l.movement.empty() ? "void (blank form): " + u8(l.reason)
                                         : "void (spoiled form of " + u8(l.movement) + "): " + u8(l.reason);
        break;
      case RegisterLine::PrintedOnly:
        status_text = "printed without posting (order " + u8(l.movement) + ")";
        break;
      case RegisterLine::Gap:
        break;
    }
    const bool cheque = l.kind == RegisterLine::Issued || l.kind == RegisterLine::Cancelled;
    std::snprintf(buf, sizeof buf, "  %-10s %-14s %-10s %18s  ", u8(l.cheque).c_str(),
                  cheque ? u8(l.movement).c_str() : "", text::date_to_iso(l.date).c_str(),
                  cheque ? text::amount_text(l.amount).c_str() : "");
    out += buf;
    if (cheque) out += u8(l.payee) + "  ";
    out += status_text + "\n";
  }
  return out;
}

}  // namespace services
