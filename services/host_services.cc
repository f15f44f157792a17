/*
 * Answers the procedure's calls for rights, output choices, stored variables, amounts in words,
 * posting and mail, and administers the PERMISO and VARSIS tables behind them. The HostServices
 * methods that need the database or the shared globals take them from the current host context,
 * while the free functions are handed a database and report failures through an error string. The
 * right to issue cheques is a PERMISO row for the process kChequeProcess, and the granting rules
 * are built from queries on such rows. Variables are fetched by name, and some calls create the
 * missing ones.
 */
#include "services/host_services.h"

#include <cmath>

#include "platform/text/amounts.h"
#include "platform/text/cp1252.h"
#include "services/contab_orden.h"
#include "services/montoletras.h"
#include "services/o_correo.h"

namespace services {
namespace {

// A host context must be current before a method that comes through here is called, as the pointer
// is dereferenced unchecked.
host::Context& ctx() { return *host::current(); }

// The row of a user's right to a process of an application, read when the
// database holds it; *found says whether it does.
host::PERMISO_t read_right(db::Database& d, std::string_view user, std::string_view application,
                           std::string_view process, bool* found) {
  // The key fields are filled before the fetch, so when no row exists the caller gets a record
  // that grant can insert as it stands.
  host::PERMISO_t p;
  p.USUARIO = user;
  p.APLICACION = application;
  p.PROCESO = process;
  *found = false;
  d.fetch(host::defs::PERMISO, &p, found);
  return p;
}

}  // namespace

// Makes a quoted SQL literal by doubling each single quote: O'Brien becomes 'O''Brien'. The value
// ends at its first NUL, so nothing behind one reaches the statement, and an empty value gives ''.
std::string sql_literal(std::string_view value) {
  size_t z = value.find('\0');
  if (z != std::string_view::npos) value = value.substr(0, z);
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

uint8_t HostServices::O_PERMISO(std::string_view user, std::string_view application, std::string_view process) {
  return has_right(*ctx().db, user, application, process) ? 1 : 0;
}

void HostServices::O_SALIDA() {
  host::QRB_t& QRB = ctx().G->QRB;
  // A cancelled choice is signalled by an empty PROCESO alone: the other output fields and
  // GLOBALRESPONSE keep what they held.
  if (choice_.cancel) {
    QRB.PROCESO.clear();
    return;
  }
  QRB.DESTINO = choice_.destination;
  QRB.TMPFILE = choice_.base_path;
  // NCOPIAS has 16 bits, so a count above 32767 does not fit.
  QRB.NCOPIAS = static_cast<int16_t>(choice_.copies);
  QRB.GENPRINT = choice_.printer;
  QRB.SLCFONT = choice_.font ? 1 : 0;
  QRB.TYPEFACE = choice_.typeface;
  QRB.FONTSIZE = choice_.font_size;
  QRB.FONTCOLOR = choice_.font_color;
  QRB.FONTSTYLE = choice_.font_style;
  QRB.LANDSCAPE = choice_.landscape ? 1 : 0;
  ctx().GLOBALRESPONSE = 1;
}

std::string HostServices::LEERVARSIS(std::string_view name, uint8_t option, std::string_view description,
                                     std::string_view type, std::string_view default_value) {
  db::Database& d = *ctx().db;
  host::VARSIS_t v;
  v.NOMBRE = name;
  bool found = false;
  db::Status st = d.fetch(host::defs::VARSIS, &v, &found);
  if (found) return v.VALOR.str();
  // Only a variable known to be absent is created below. After any other failure the default is
  // returned and nothing is written, since the row may well exist.
  if (st.code != db::kNotFound) return std::string(default_value);
  // A variable that does not exist yet is created with its default.
  v.OPCION = option;
  v.DESCRIPCION = description;
  v.TIPO = type;
  v.VALOR = default_value;
  // The outcome of the insert does not matter to the caller, who gets the default either way.
  d.insert(host::defs::VARSIS, &v);
  return std::string(default_value);
}

std::string HostServices::FMTSQLVAL(std::string_view value) { return sql_literal(value); }

std::string HostServices::MONTOLETRAS(double amount) {
  // The lock guards the three currency words and their flag. They are read once per object, at the
  // first amount, so a later change to those variables is not seen by an object that has already
  // read them.
  std::lock_guard<std::mutex> lock(currency_mu_);
  if (!currency_read_) {
    plural_ = LEERVARSIS(kVarMoneda, 0, "Nombre de la moneda en letras", "Alfanumerica", "PESOS");
    singular_ = LEERVARSIS(kVarMonedaSingular, 0, "Nombre de la moneda en singular", "Alfanumerica", "PESO");
    suffix_ = LEERVARSIS(kVarSufijoMoneda, 0, "Sufijo de la moneda en letras", "Alfanumerica", "M/CTE");
    currency_read_ = true;
  }
  // An amount without whole units to count (not a number, or too large)
  // has no words: never the words of another amount.
  if (!text::countable(amount)) return "";
  return montoletras(text::round_whole(amount), plural_, singular_, suffix_);
}

uint8_t HostServices::CONTAB_ORDEN(std::vector<host::QCIG_t>& QCIG, std::vector<host::MCH_t>& QMCH, void* DTO,
                                   size_t size, const std::vector<host::FieldLayout>& layout) {
  // DTO arrives untyped, so its size and number of fields must match the host's own layout before
  // the cast below. On a mismatch the answer is 2 and nothing is posted.
  if (size != sizeof(host::DTO_t) || layout.size() != host::dto_layout().size()) return 2;
  return contab_orden(ctx(), QCIG, QMCH, *static_cast<host::DTO_t*>(DTO));
}

void HostServices::O_CORREO(uint8_t autoemail, std::string_view company, std::string_view recipient,
                            std::string_view sender, std::string_view subject, std::string_view attachment,
                            std::string_view process, uint8_t flag) {
  // Without a mail handler the notice is dropped silently.
  if (mail_) mail_(autoemail, company, recipient, sender, subject, attachment, process, flag);
}

// False means either that the right is missing or that the query failed; only a filled error tells
// them apart, and may_grant relies on that.
bool has_right(db::Database& d, std::string_view user, std::string_view application, std::string_view process,
               std::string* error) {
  const db::Backend& b = d.backend();
  db::ResultSet rs;
  db::Status st =
      d.execute("SELECT PROCESO FROM PERMISO WHERE USUARIO = " + b.placeholder(1) +
                    " AND APLICACION = " + b.placeholder(2) + " AND PROCESO = " + b.placeholder(3),
                {db::Param::host_text(user), db::Param::host_text(application), db::Param::host_text(process)}, &rs);
  if (!st.ok && error) *error = st.message;
  return st.ok && !rs.rows.empty();
}

bool may_issue_cheques(db::Database& d, const std::string& user, const std::string& application, std::string* error) {
  bool lossy = false;
  const std::string u = text::from_utf8(user, &lossy);
  const std::string a = text::from_utf8(application, &lossy);
  // A name that loses characters in the conversion could match another user's row, so it is
  // refused without asking the database, and error stays as it was.
  return !lossy && has_right(d, u, a, kChequeProcess, error);
}

// Whether some user may run TRV06: in `application` when one is named, in
// any application when it is empty; only `user` when one is named.
static bool someone_may_issue_cheques(db::Database& d, const std::string& application, const std::string& user,
                                      bool* some, std::string* error) {
  const db::Backend& b = d.backend();
  std::string sql = "SELECT USUARIO FROM PERMISO WHERE PROCESO = " + b.placeholder(1);
  std::vector<db::Param> params{db::Param::host_text(kChequeProcess)};
  if (!application.empty()) {
    params.push_back(db::Param::host_text(text::from_utf8(application)));
    // The placeholder number is the size of params after the push, so it stays right whichever
    // filters are present: with both, APLICACION is 2 and USUARIO is 3; with a user alone, USUARIO
    // is 2.
    sql += " AND APLICACION = " + b.placeholder(static_cast<int>(params.size()));
  }
  if (!user.empty()) {
    params.push_back(db::Param::host_text(text::from_utf8(user)));
    sql += " AND USUARIO = " + b.placeholder(static_cast<int>(params.size()));
  }
  db::ResultSet rs;
  db::Status st = d.execute(sql, params, &rs);
  if (!st.ok) *error = st.message;
  *some = !rs.rows.empty();
  return st.ok;
}

bool nobody_may_issue_cheques(db::Database& d, const std::string& application, std::string* error) {
  bool some = false;
  // A failed query gives false here as well, so an unreadable table is never taken for one without
  // holders.
  return someone_may_issue_cheques(d, application, "", &some, error) && !some;
}

// The error string must be given and be empty on entry, because its being empty is what shows that
// the first check failed for want of a right and not for a failed query. For example, if nobody
// holds application B, a caller holding A may grant in B; once anyone holds B, only B's holders
// may.
bool may_grant(db::Database& d, const std::string& caller, const std::string& application, std::string* error) {
  if (may_issue_cheques(d, caller, application, error)) return true;
  if (!error->empty() || !nobody_may_issue_cheques(d, application, error)) return false;
  // An application nobody holds yet is opened by a holder of another one, or
  // by anyone while nobody holds it anywhere (a new database): a user who
  // holds it nowhere cannot name an application of his own and grant
  // himself the right there, since the commands check the right of the
  // application they are given.
  bool some_anywhere = false, caller_somewhere = false;
  if (!someone_may_issue_cheques(d, "", "", &some_anywhere, error)) return false;
  if (!some_anywhere) return true;
  bool lossy = false;
  text::from_utf8(caller, &lossy);
  return !lossy && someone_may_issue_cheques(d, "", caller, &caller_somewhere, error) && caller_somewhere;
}

bool grant(db::Database& d, std::string_view user, std::string_view application, std::string_view process,
           std::string* error) {
  bool found = false;
  host::PERMISO_t p = read_right(d, user, application, process, &found);
  // Granting a right already held succeeds without a second row.
  if (found) return true;
  db::Status st = d.insert(host::defs::PERMISO, &p);
  if (!st.ok && error) *error = st.message;
  return st.ok;
}

bool set_variable(db::Database& d, std::string_view name, std::string_view value, std::string* error) {
  host::VARSIS_t v;
  v.NOMBRE = name;
  bool found = false;
  db::Status st = d.fetch(host::defs::VARSIS, &v, &found);
  // The key copies the row as fetched, before VALOR is replaced, so that update receives both the
  // old row and the new one.
  host::VARSIS_t key = v;
  v.VALOR = value;
  if (found) {
    st = d.update(host::defs::VARSIS, &v, &key);
  } else {
    v.TIPO = "Alfanumerica";
    st = d.insert(host::defs::VARSIS, &v);
  }
  if (!st.ok && error) *error = st.message;
  return st.ok;
}

// An absent variable gives false with error untouched, while a failed read gives false with error
// filled. In both cases value keeps its content.
bool get_variable(db::Database& d, std::string_view name, std::string* value, std::string* error) {
  host::VARSIS_t v;
  v.NOMBRE = name;
  bool found = false;
  db::Status st = d.fetch(host::defs::VARSIS, &v, &found);
  if (!found) {
    if (error && st.code != db::kNotFound) *error = st.message;
    return false;
  }
  *value = v.VALOR.str();
  return true;
}

// Creates the variable only if it is absent. An existing row keeps its value and the call still
// succeeds, so repeating it does no harm.
bool define_variable(db::Database& d, const host::VARSIS_t& variable, std::string* error) {
  host::VARSIS_t v = variable;
  bool found = false;
  db::Status st = d.fetch(host::defs::VARSIS, &v, &found);
  // The fetch worked on a copy, so the row inserted is exactly the one the caller passed.
  if (!found && (st.ok || st.code == db::kNotFound)) st = d.insert(host::defs::VARSIS, &variable);
  if (!st.ok && st.code != db::kNotFound) {
    if (error) *error = st.message;
    return false;
  }
  return true;
}

namespace {

// Reads every row of a host table, in the order of its key columns.
template <class Row>
bool read_all(db::Database& d, const db::TableDef& def, const std::string& order, std::vector<Row>* out,
              std::string* error) {
  // The table name and the order are pasted into the statement as text, so they must come from the
  // code and not from input. The out list is cleared only after the query succeeds; a failed one
  // leaves its old rows.
  db::ResultSet rs;
  db::Status st = d.execute("SELECT * FROM " + def.name + " ORDER BY " + order, {}, &rs);
  if (!st.ok) {
    if (error) *error = st.message;
    return false;
  }
  out->clear();
  db::Cursor cursor(&def, std::move(rs));
  Row row;
  while (cursor.next(&row)) out->push_back(row);
  return true;
}

}  // namespace

const std::vector<std::string>& known_variables() {
  // The batch's posting options and the notices' (read by the procedure),
  // the amounts in words, the notices' company, the run's user.
  static const std::vector<std::string> names = {
      "CIG:NRO_EGRESO", "MCH:Cbte_Bco",     "Mch:Detalle",    "RPT:AutoEmail",   "RPT:DirEnviaPago",
      kVarMoneda,       kVarMonedaSingular, kVarSufijoMoneda, kVarNombreEmpresa, kVarUsuarioPorOpcion};
  return names;
}

bool is_known_variable(std::string_view name) {
  // Any name with at least one character after the prefix passes: ALN:X does, while ALN: alone
  // must be in the list. The comparison is exact, so case counts, as in MCH:Cbte_Bco beside
  // Mch:Detalle.
  if (name.substr(0, 4) == "ALN:" && name.size() > 4) return true;
  for (const auto& n : known_variables())
    if (n == name) return true;
  return false;
}

bool list_variables(db::Database& d, std::vector<host::VARSIS_t>* out, std::string* error) {
  return read_all(d, host::defs::VARSIS, "NOMBRE", out, error);
}

bool list_rights(db::Database& d, std::vector<host::PERMISO_t>* out, std::string* error) {
  return read_all(d, host::defs::PERMISO, "USUARIO, APLICACION, PROCESO", out, error);
}

bool revoke(db::Database& d, std::string_view user, std::string_view application, std::string_view process,
            bool* removed, std::string* error) {
  bool found = false;
  read_right(d, user, application, process, &found);
  *removed = found;
  // Revoking a right that is not there is a success, with removed set to false.
  if (!found) return true;
  const db::Backend& b = d.backend();
  db::Status st =
      d.execute("DELETE FROM PERMISO WHERE USUARIO = " + b.placeholder(1) + " AND APLICACION = " + b.placeholder(2) +
                    " AND PROCESO = " + b.placeholder(3),
                {db::Param::host_text(user), db::Param::host_text(application), db::Param::host_text(process)});
  if (!st.ok && error) *error = st.message;
  return st.ok;
}

}  // namespace services
