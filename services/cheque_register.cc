// The cheque register's commands. Each one:
//   1. reads and checks everything it needs (refusals change nothing);
//   2. writes inside one transaction over the tables it changes, and commits;
//      any failure rolls the whole command back.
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

namespace services {
namespace {

// Every table a register command writes, for its transaction.
const std::vector<std::string> kTablas = {"MBC", "MBCA", "MCH", "MCP", "BCT", "CIG", "CIGT", "CIGH"};
constexpr int kEsperaMs = 5000;

std::string u8(std::string_view cp1252) { return text::to_utf8(text::rtrim(cp1252)); }

RegisterResult hecho(std::string m) { return {RegisterResult::Done, std::move(m)}; }
RegisterResult rechazo(std::string m) { return {RegisterResult::Refused, std::move(m)}; }
RegisterResult falla(const std::string& que, const db::Status& st) {
  return {RegisterResult::Failed, que + ": " + st.message};
}

bool solo_digitos(std::string_view s) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool imprimible(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string ph(db::Database& d, int n) { return d.backend().placeholder(n); }

// A transaction that rolls back unless it was committed.
class Transaccion {
 public:
  explicit Transaccion(db::Database& d) : d_(d) {}
  ~Transaccion() {
    if (abierta_) d_.rollback();
  }
  db::Status begin() {
    db::Status st = d_.begin(kTablas, kEsperaMs);
    abierta_ = st.ok;
    return st;
  }
  db::Status commit() {
    abierta_ = false;
    return d_.commit();
  }

 private:
  db::Database& d_;
  bool abierta_ = false;
};

void sellar(host::MBCA_t& a, const std::string& user) {
  a.USUARIO = user;
  a.FECHA = text::today();
  a.HORA = text::now_time();
}

// A history row of the order the movement paid.
db::Status historia(db::Database& d, const std::string& orden, const std::string& user, const std::string& evento) {
  if (text::rtrim(orden).empty()) return db::Status::OK();
  host::CIGH_t h;
  h.CNSCIG = orden;
  h.FECHA = text::today();
  h.HORA = text::now_time();
  h.USUARIO = user;
  h.EVENTO = evento;
  return d.insert(host::defs::CIGH, &h);
}

// The movement, read; a refusal when it does not exist (naming an order not
// yet posted when the consecutive is one) or is cancelled.
bool movimiento(db::Database& d, const std::string& cns, host::MBC_t* m, RegisterResult* r) {
  if (text::rtrim(cns).empty()) {
    *r = rechazo("no movement given");
    return false;
  }
  m->CNSMBC = cns;
  bool found = false;
  db::Status st = d.fetch(host::defs::MBC, m, &found);
  if (!st.ok && st.code != db::kNotFound) {
    *r = falla("movement " + u8(cns), st);
    return false;
  }
  if (!found) {
    host::CIG_t o;
    o.CNSCIG = cns;
    bool orden = false;
    d.fetch(host::defs::CIG, &o, &orden);
    if (!orden) {
      host::CIGT_t g;
      g.CNSCIGT = cns;
      d.fetch(host::defs::CIGT, &g, &orden);
    }
    *r = rechazo(orden ? "order " + u8(cns) + " is not posted yet: it has no cheque"
                       : "no bank movement " + u8(cns) + " (trv07 cheques lists them)");
    return false;
  }
  if (m->ANULADO.clip() == std::string_view("1")) {
    *r = rechazo("movement " + u8(cns) + " is cancelled: its cheque " + u8(m->N_CHEQUE.view()) + " stays void");
    return false;
  }
  if (m->N_CHEQUE.blank()) {
    *r = rechazo("movement " + u8(cns) + " has no cheque number");
    return false;
  }
  return true;
}

bool motivo_valido(const std::string& reason, RegisterResult* r) {
  if (text::rtrim(reason).empty()) {
    *r = rechazo("--reason: say why (it is kept in the void register)");
    return false;
  }
  if (!imprimible(reason) || reason.size() > 100) {
    *r = rechazo("--reason: at most 100 characters, without control characters");
    return false;
  }
  return true;
}

// The chequebook's next number for the account: voided forms passed over, a
// number already held refused. Inside the transaction.
bool siguiente_cheque(db::Database& d, const std::string& bank, const std::string& account, std::string* numero,
                      RegisterResult* r) {
  host::BCT_t chequera;
  chequera.BANCO = bank;
  chequera.CTA_BCO = account;
  for (int vuelta = 0; vuelta < 100000; ++vuelta) {
    long long n = 0;
    bool found = false;
    db::Status st = d.next_number(host::defs::BCT, "ULT_CHEQUE", &chequera, &n, &found);
    if (!st.ok) {
      *r = falla("the chequebook of " + u8(bank) + " " + u8(account), st);
      return false;
    }
    if (!found) {
      *r = rechazo("bank account " + u8(bank) + " " + u8(account) + " has no chequebook");
      return false;
    }
    *numero = std::to_string(n);
    NumberUse uso;
    st = number_use(d, bank, account, *numero, &uso);
    if (!st.ok) {
      *r = falla("cheque " + *numero, st);
      return false;
    }
    if (uso.kind == NumberUse::Free) return true;
    if (uso.kind == NumberUse::Held) {
      *r = rechazo("the chequebook's next number " + *numero + " of account " + u8(bank) + " " + u8(account) +
                   " is already held by movement " + u8(uso.movement));
      return false;
    }
  }
  *r = rechazo("the chequebook of " + u8(bank) + " " + u8(account) + " finds no free number");
  return false;
}

}  // namespace

db::Status number_use(db::Database& d, const std::string& bank, const std::string& account, const std::string& number,
                      NumberUse* use) {
  *use = NumberUse();
  const std::string donde =
      " WHERE rtrim(BANCO) = " + ph(d, 1) + " AND rtrim(CTA_BCO) = " + ph(d, 2) + " AND rtrim(N_CHEQUE) = " + ph(d, 3);
  const std::vector<db::Param> valores = {db::Param::host_text(bank), db::Param::host_text(account),
                                          db::Param::host_text(number)};
  db::ResultSet rs;
  // The index of the issued numbers holds only non-blank ones: naming its
  // condition lets both databases look the number up there, not read every
  // movement.
  const std::string en_indice = text::rtrim(number).empty() ? "" : " AND rtrim(N_CHEQUE) <> ''";
  db::Status st = d.execute("SELECT CNSMBC FROM MBC" + donde + en_indice, valores, &rs);
  if (!st.ok) return st;
  if (!rs.rows.empty()) {
    use->kind = NumberUse::Held;
    use->movement = db::host_text(rs.rows[0][0]);
    return st;
  }
  st = d.execute("SELECT CNSMBC FROM MBCA" + donde, valores, &rs);
  if (st.ok && !rs.rows.empty()) {
    use->kind = NumberUse::Voided;
    use->movement = db::host_text(rs.rows[0][0]);
  }
  return st;
}

RegisterResult reissue(db::Database& d, const std::string& cns, const std::string& reason, const std::string& user) {
  RegisterResult r;
  if (!motivo_valido(reason, &r)) return r;
  host::MBC_t m;
  if (!movimiento(d, cns, &m, &r)) return r;
  const std::string banco = m.BANCO.str(), cuenta = m.CTA_BCO.str(), viejo = m.N_CHEQUE.str();

  Transaccion tx(d);
  db::Status st = tx.begin();
  if (!st.ok) return falla("cannot begin the transaction", st);
  std::string nuevo;
  if (!siguiente_cheque(d, banco, cuenta, &nuevo, &r)) return r;

  host::MBCA_t a;
  a.BANCO = banco;
  a.CTA_BCO = cuenta;
  a.N_CHEQUE = viejo;
  a.CNSMBC = cns;
  a.CLASE = "R";
  a.MOTIVO = reason;
  sellar(a, user);
  if (!(st = d.insert(host::defs::MBCA, &a)).ok) return falla("the void register", st);

  host::MBC_t cambio = m;
  cambio.N_CHEQUE = nuevo;
  cambio.IMPRESO = "0";
  if (!(st = d.update_columns(host::defs::MBC, {"N_CHEQUE", "IMPRESO"}, &cambio)).ok)
    return falla("movement " + u8(cns), st);

  // The ledger rows the posting wrote carry the number, and the credit's
  // text names it ("CHEQUE n ...").
  auto donde = [&](int primero) {
    return " WHERE MCPCNS = " + ph(d, primero) + " AND COMPROBANTE = " + ph(d, primero + 1) +
           " AND rtrim(BANCO_G) = " + ph(d, primero + 2) + " AND rtrim(CTA_BCO_G) = " + ph(d, primero + 3) +
           " AND rtrim(N_CHEQUE) = " + ph(d, primero + 4);
  };
  const std::vector<db::Param> filas = {db::Param::host_text(m.MCPCNS.view()), db::Param::host_text(kComprobanteEgreso),
                                        db::Param::host_text(banco), db::Param::host_text(cuenta),
                                        db::Param::host_text(viejo)};
  auto con = [&](std::vector<db::Param> antes, std::vector<db::Param> despues = {}) {
    antes.insert(antes.end(), filas.begin(), filas.end());
    antes.insert(antes.end(), despues.begin(), despues.end());
    return antes;
  };
  db::ResultSet detalles;
  if (!(st = d.execute("SELECT DISTINCT DETALLE FROM MCH" + donde(1), filas, &detalles)).ok)
    return falla("the ledger rows", st);
  const std::string prefijo = "CHEQUE " + viejo + " ";
  for (const auto& fila : detalles.rows) {
    const std::string antes = text::from_utf8(fila[0].value_or(""));
    if (antes.rfind(prefijo, 0) != 0) continue;
    std::string despues = "CHEQUE " + nuevo + " " + antes.substr(prefijo.size());
    if (despues.size() > 60) despues.resize(60);
    if (!(st = d.execute("UPDATE MCH SET DETALLE = " + ph(d, 1) + donde(2) + " AND DETALLE = " + ph(d, 7),
                         con({db::Param::host_text(despues)}, {db::Param::host_text(antes)})))
             .ok)
      return falla("the ledger rows", st);
  }
  if (!(st = d.execute("UPDATE MCH SET N_CHEQUE = " + ph(d, 1) + donde(2), con({db::Param::host_text(nuevo)}))).ok)
    return falla("the ledger rows", st);
  if (!(st = historia(d, m.MCPCNS.str(), user, "CHEQUE " + viejo + " REEMPLAZADO POR " + nuevo + ": " + reason)).ok)
    return falla("the order's history", st);
  if (!(st = tx.commit()).ok) return falla("cannot commit", st);
  return hecho("movement " + u8(cns) + ": cheque " + u8(viejo) + " replaced by " + nuevo + " on account " + u8(banco) +
               " " + u8(cuenta) + " (" + u8(viejo) + " is in the void register); print it with: trv07 run " + u8(cns) +
               ":MBC");
}

RegisterResult void_forms(db::Database& d, const std::string& bank, const std::string& account,
                          const std::vector<std::string>& numbers, const std::string& reason, const std::string& user) {
  RegisterResult r;
  if (!motivo_valido(reason, &r)) return r;
  if (numbers.empty()) return rechazo("no cheque number given");
  host::BCT_t bct;
  bct.BANCO = bank;
  bct.CTA_BCO = account;
  bool found = false;
  db::Status st = d.fetch(host::defs::BCT, &bct, &found);
  if (!st.ok && st.code != db::kNotFound) return falla("bank account " + u8(bank) + " " + u8(account), st);
  if (!found) return rechazo("--bank " + u8(bank) + " --account " + u8(account) + ": no such bank account");
  std::set<std::string> vistos;
  for (const auto& n : numbers) {
    const std::string numero(text::rtrim(n));
    if (numero.empty() || !imprimible(numero) || numero.size() > 16)
      return rechazo("cheque number \"" + u8(n) + "\": a number of at most 16 characters");
    if (!vistos.insert(numero).second) return rechazo("cheque number " + u8(numero) + " is given twice");
    NumberUse uso;
    if (!(st = number_use(d, bank, account, numero, &uso)).ok) return falla("cheque " + u8(numero), st);
    if (uso.kind == NumberUse::Held)
      return rechazo("cheque number " + u8(numero) + " is already used by movement " + u8(uso.movement) +
                     " (a spoiled cheque is replaced with trv07 reissue, a cheque stopped with trv07 cancel)");
    if (uso.kind == NumberUse::Voided) return rechazo("cheque number " + u8(numero) + " is already voided");
  }
  Transaccion tx(d);
  if (!(st = tx.begin()).ok) return falla("cannot begin the transaction", st);
  for (const auto& numero : vistos) {
    host::MBCA_t a;
    a.BANCO = bank;
    a.CTA_BCO = account;
    a.N_CHEQUE = numero;
    a.CLASE = "V";
    a.MOTIVO = reason;
    sellar(a, user);
    if (!(st = d.insert(host::defs::MBCA, &a)).ok) return falla("cheque number " + u8(numero), st);
  }
  if (!(st = tx.commit()).ok) return falla("cannot commit", st);
  std::string lista;
  for (const auto& n : numbers) lista += (lista.empty() ? "" : ", ") + u8(n);
  return hecho("voided on account " + u8(bank) + " " + u8(account) + ": " + lista);
}

RegisterResult cancel(db::Database& d, const std::string& cns, const std::string& reason, const std::string& user) {
  RegisterResult r;
  if (!motivo_valido(reason, &r)) return r;
  host::MBC_t m;
  if (!movimiento(d, cns, &m, &r)) return r;
  const std::string banco = m.BANCO.str(), cuenta = m.CTA_BCO.str(), numero = m.N_CHEQUE.str();

  Transaccion tx(d);
  db::Status st = tx.begin();
  if (!st.ok) return falla("cannot begin the transaction", st);

  // The posted rows of the cheque, reversed: debit and credit exchanged,
  // dated today.
  db::ResultSet rs;
  st = d.execute("SELECT * FROM MCH WHERE MCPCNS = " + ph(d, 1) + " AND COMPROBANTE = " + ph(d, 2) +
                     " AND rtrim(BANCO_G) = " + ph(d, 3) + " AND rtrim(CTA_BCO_G) = " + ph(d, 4) +
                     " AND rtrim(N_CHEQUE) = " + ph(d, 5),
                 {db::Param::host_text(m.MCPCNS.view()), db::Param::host_text("EGRESO"), db::Param::host_text(banco),
                  db::Param::host_text(cuenta), db::Param::host_text(numero)},
                 &rs);
  if (!st.ok) return falla("the ledger rows", st);
  if (rs.rows.empty())
    return rechazo("movement " + u8(cns) + " has no posted ledger rows for cheque " + u8(numero) + " to reverse");
  db::Cursor filas(&host::defs::MCH, std::move(rs));
  host::MCH_t f;
  const text::Date hoy = text::today();
  int y = 0, mes = 0, dia = 0;
  text::ymd_from_date(hoy, y, mes, dia);
  char dos[8];
  while (filas.next(&f)) {
    f.TIPO = f.TIPO.clip() == std::string_view("D") ? "C" : "D";
    f.ANO = std::to_string(y);
    std::snprintf(dos, sizeof dos, "%02d", mes);
    f.MES = dos;
    std::snprintf(dos, sizeof dos, "%02d", dia);
    f.DIA = dos;
    f.FECHACTABLE = hoy;
    f.COMPROBANTE = kComprobanteAnulacion;
    f.DETALLE = "ANULA CHEQUE " + numero + " " + reason;
    f.USUARIO = user;
    f.FECHA_MDF = text::DateTime{hoy, text::now_time()};
    f.PROGRAMA = "TRV07";
    if (!(st = d.insert(host::defs::MCH, &f)).ok) return falla("the reversing entry", st);
  }

  host::MBC_t anulado = m;
  anulado.ANULADO = "1";
  if (!(st = d.update_columns(host::defs::MBC, {"ANULADO"}, &anulado)).ok) return falla("movement " + u8(cns), st);
  host::MBCA_t a;
  a.BANCO = banco;
  a.CTA_BCO = cuenta;
  a.N_CHEQUE = numero;
  a.CNSMBC = cns;
  a.CLASE = "C";
  a.MOTIVO = reason;
  sellar(a, user);
  if (!(st = d.insert(host::defs::MBCA, &a)).ok) return falla("the void register", st);

  // The orders it paid are open to be paid again.
  db::ResultSet ordenes;
  if (!(st = d.execute("SELECT CNSCIG FROM CIG WHERE CNSMBC = " + ph(d, 1), {db::Param::host_text(cns)}, &ordenes)).ok)
    return falla("the orders", st);
  for (const char* tabla : {"CIG", "CIGT"}) {
    const std::string sql = std::string("UPDATE ") + tabla + " SET CONTABILIZADO = '', N_EGRESO = '', CNSMBC = '' " +
                            "WHERE CNSMBC = " + ph(d, 1);
    if (!(st = d.execute(sql, {db::Param::host_text(cns)})).ok) return falla("the orders", st);
  }
  std::set<std::string> reabiertas;
  for (const auto& o : ordenes.rows) reabiertas.insert(db::host_text(o[0]));
  reabiertas.insert(m.MCPCNS.str());
  for (const auto& o : reabiertas)
    if (!(st = historia(d, o, user, "CHEQUE " + numero + " ANULADO: " + reason)).ok)
      return falla("the order's history", st);
  if (!(st = tx.commit()).ok) return falla("cannot commit", st);
  std::string lista;
  for (const auto& o : reabiertas)
    if (!o.empty()) lista += (lista.empty() ? "" : ", ") + u8(o);
  return hecho("movement " + u8(cns) + ": cheque " + u8(numero) + " of account " + u8(banco) + " " + u8(cuenta) +
               " cancelled, its posting reversed; payable again: " + (lista.empty() ? "no order" : lista));
}

std::string payee_as_printed(std::string_view name) {
  // "*** " + name + " **********" in 100 positions.
  std::string n(text::rtrim(name));
  if (n.size() > 96) n.resize(96);
  return n;
}

db::Status cheque_register(db::Database& d, const RegisterFilter& filter, std::vector<RegisterLine>* out) {
  out->clear();
  std::vector<RegisterLine> todas;
  auto cuenta_ok = [&](const std::string& b, const std::string& a) {
    return (filter.bank.empty() || b == std::string(text::rtrim(filter.bank))) &&
           (filter.account.empty() || a == std::string(text::rtrim(filter.account)));
  };
  auto fecha_ok = [&](text::Date f) { return (!filter.from || f >= filter.from) && (!filter.to || f <= filter.to); };

  // What reached paper.
  db::ResultSet rs;
  db::Status st =
      d.execute("SELECT CNSMBC, N_CHEQUE FROM MBCE WHERE CNSMBC <> '' AND MEDIO IN ('IMPRESORA', 'ARCHIVO')", {}, &rs);
  if (!st.ok) return st;
  std::set<std::pair<std::string, std::string>> en_papel;
  for (const auto& r : rs.rows) en_papel.insert({db::host_text(r[0]), db::host_text(r[1])});
  // Why numbers were voided or cheques cancelled.
  std::map<std::tuple<std::string, std::string, std::string>, std::string> motivos;

  st = d.execute("SELECT BANCO, CTA_BCO, N_CHEQUE, CNSMBC, CLASE, MOTIVO, FECHA FROM MBCA", {}, &rs);
  if (!st.ok) return st;
  for (const auto& r : rs.rows) {
    RegisterLine l;
    l.bank = db::host_text(r[0]);
    l.account = db::host_text(r[1]);
    l.cheque = db::host_text(r[2]);
    l.movement = db::host_text(r[3]);
    l.reason = db::host_text(r[5]);
    l.date = text::date_from_iso(r[6].value_or(""));
    motivos[{l.bank, l.account, l.cheque}] = l.reason;
    if (db::host_text(r[4]) == "C") continue;  // the cancelled movement stands for it
    l.kind = RegisterLine::Void;
    if (cuenta_ok(l.bank, l.account) && fecha_ok(l.date)) todas.push_back(std::move(l));
  }

  st = d.execute(
      "SELECT M.BANCO, M.CTA_BCO, M.N_CHEQUE, M.CNSMBC, M.OTRO_BENEF, M.BENEFICIARIO, P.RAZONSOCIAL, M.VALOR, M.FECHA, "
      "M.ANULADO FROM MBC M LEFT JOIN PRO P ON P.IDTERCERO = M.IDTERCERO WHERE rtrim(M.N_CHEQUE) <> ''",
      {}, &rs);
  if (!st.ok) return st;
  for (const auto& r : rs.rows) {
    RegisterLine l;
    l.bank = db::host_text(r[0]);
    l.account = db::host_text(r[1]);
    l.cheque = db::host_text(r[2]);
    l.movement = db::host_text(r[3]);
    l.payee = payee_as_printed(db::host_text(r[4]) == "1" ? db::host_text(r[5]) : db::host_text(r[6]));
    l.amount = std::strtod(r[7].value_or("0").c_str(), nullptr);
    l.date = text::date_from_iso(r[8].value_or(""));
    l.kind = db::host_text(r[9]) == "1" ? RegisterLine::Cancelled : RegisterLine::Issued;
    l.printed = en_papel.count({l.movement, l.cheque}) > 0;
    if (l.kind == RegisterLine::Cancelled) l.reason = motivos[{l.bank, l.account, l.cheque}];
    if (cuenta_ok(l.bank, l.account) && fecha_ok(l.date)) todas.push_back(std::move(l));
  }

  // Pages printed without posting: a number on paper that no movement holds.
  st = d.execute(
      "SELECT DISTINCT BANCO, CTA_BCO, N_CHEQUE, CNSCIG, FECHA FROM MBCE WHERE CNSMBC = '' AND rtrim(N_CHEQUE) <> '' "
      "AND MEDIO IN ('IMPRESORA', 'ARCHIVO')",
      {}, &rs);
  if (!st.ok) return st;
  for (const auto& r : rs.rows) {
    RegisterLine l;
    l.kind = RegisterLine::PrintedOnly;
    l.bank = db::host_text(r[0]);
    l.account = db::host_text(r[1]);
    l.cheque = db::host_text(r[2]);
    l.movement = db::host_text(r[3]);
    l.date = text::date_from_iso(r[4].value_or(""));
    l.printed = true;
    if (cuenta_ok(l.bank, l.account) && fecha_ok(l.date)) todas.push_back(std::move(l));
  }

  // Account by account, in number order (numbers that are all digits by
  // their value, before any other).
  auto clave = [](const RegisterLine& l) {
    const bool num = solo_digitos(l.cheque);
    return std::make_tuple(l.bank, l.account, num ? 0 : 1, num ? l.cheque.size() : 0, l.cheque,
                           static_cast<int>(l.kind), l.movement);
  };
  std::stable_sort(todas.begin(), todas.end(),
                   [&](const RegisterLine& a, const RegisterLine& b) { return clave(a) < clave(b); });
  for (size_t i = 0; i < todas.size(); ++i) {
    if (i > 0) {
      const RegisterLine& p = todas[i - 1];
      const RegisterLine& l = todas[i];
      if (p.bank == l.bank && p.account == l.account && solo_digitos(p.cheque) && solo_digitos(l.cheque)) {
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
    out->push_back(todas[i]);
  }
  return db::Status::OK();
}

namespace {

std::string campo_csv(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string register_csv(const std::vector<RegisterLine>& lines) {
  std::string out = "account,cheque_number,issue_date,amount,payee,status\r\n";
  for (const auto& l : lines) {
    const char* estado = l.kind == RegisterLine::Issued      ? "issued"
                         : l.kind == RegisterLine::Cancelled ? "cancelled"
                         : l.kind == RegisterLine::Void      ? "void"
                                                             : nullptr;
    if (!estado) continue;
    const bool con_monto = l.kind != RegisterLine::Void;
    const std::vector<std::string> campos = {u8(l.account),
                                             u8(l.cheque),
                                             text::date_to_iso(l.date),
                                             con_monto ? std::to_string(text::round_whole(l.amount)) : "",
                                             con_monto ? u8(l.payee) : "",
                                             estado};
    for (size_t i = 0; i < campos.size(); ++i) out += (i ? "," : "") + campo_csv(campos[i]);
    out += "\r\n";
  }
  return out;
}

std::string register_text(const std::vector<RegisterLine>& lines) {
  std::string out, cuenta;
  char buf[512];
  for (const auto& l : lines) {
    const std::string esta = u8(l.bank) + " " + u8(l.account);
    if (esta != cuenta) {
      out += (cuenta.empty() ? "" : "\n") + std::string("account ") + esta + "\n";
      cuenta = esta;
    }
    if (l.kind == RegisterLine::Gap) {
      out += "  " + l.cheque + (l.last == l.cheque ? "" : " to " + l.last) + ": no cheque (gap)\n";
      continue;
    }
    std::string estado;
    switch (l.kind) {
      case RegisterLine::Issued:
        estado = l.printed ? "issued, printed" : "issued, not printed";
        break;
      case RegisterLine::Cancelled:
        estado = "cancelled: " + u8(l.reason);
        break;
      case RegisterLine::Void:
        estado = l.movement.empty() ? "void (blank form): " + u8(l.reason)
                                    : "void (spoiled form of " + u8(l.movement) + "): " + u8(l.reason);
        break;
      case RegisterLine::PrintedOnly:
        estado = "printed without posting (order " + u8(l.movement) + ")";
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
    out += estado + "\n";
  }
  return out;
}

}  // namespace services
