// The cheque register in the clerk's screen: the posted cheques that never
// reached paper (to reprint them), the register of the paying accounts, and
// the three corrections the register knows: a reissue of a spoiled form, the
// void of blank forms spoiled in the printer, the cancellation of an issued
// cheque. Each calls the same service as its command and answers the same
// refusal, word for word.
#include <string>
#include <vector>

#include "platform/text/cp1252.h"
#include "platform/text/fields.h"
#include "services/cheque_register.h"
#include "services/delivery_journal.h"
#include "web/screen_context.h"

namespace web {
namespace {

// The host keeps Windows-1252; the browser speaks UTF-8.
std::string shown(std::string_view cp1252) { return text::to_utf8(text::rtrim(cp1252)); }

// These words are what the browser receives as "kind", so changing one changes the answer of
// /api/register. The switch has no default on purpose of checking: a compiler that warns about
// unhandled enum values can point at a kind added later, and a value outside the cases falls
// through to the empty string.
const char* kind_name(services::RegisterLine::Kind k) {
  switch (k) {
    case services::RegisterLine::Issued:
      return "issued";
    case services::RegisterLine::Cancelled:
      return "cancelled";
    case services::RegisterLine::Void:
      return "void";
    case services::RegisterLine::PrintedOnly:
      return "printed_only";
    case services::RegisterLine::Gap:
      return "gap";
  }
  return "";
}

// Day 0 stands for "no date" and becomes an empty text, so the browser is not shown a day that was
// never recorded.
std::string iso(text::Date d) { return d ? text::date_to_iso(d) : ""; }

// A day of the register's filter; false when it is there but is no day.
bool day_param(const httplib::Request& req, const char* name, text::Date* day) {
  // An absent or empty parameter counts as no limit: the result is true and *day stays as the
  // caller had it.
  if (!req.has_param(name) || req.get_param_value(name).empty()) return true;
  const std::string v = req.get_param_value(name);
  *day = text::date_from_iso(v);
  // The day is written back as text and compared with what came in. A text that was only partly
  // understood, such as one with a zero left out or characters after the day, does not come back
  // identical and is refused.
  return *day > 0 && text::date_to_iso(*day) == v;
}

// The answer of a correction: its message when done; a refusal (nothing
// changed) as 409, a database failure as 500.
void answer(httplib::Response& res, const services::RegisterResult& r) {
  if (r.ok()) return send_json(res, {{"message", r.message}});
  send_error(res, r.status == services::RegisterResult::Refused ? 409 : 500, r.message);
}

// When signed_in returns false the handler adds nothing of its own, so the refusal is left to that
// call.
void on_pending(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  if (!s.signed_in(req, res)) return;
  std::vector<services::PendingCheque> list;
  db::Status st;
  // The status and the list live outside the lambda because they are its only way out:
  // with_database runs it, and the answer is built afterwards.
  s.with_database([&](db::Database& d) { st = services::pending(d, &list); });
  if (!st.ok) return send_error(res, 500, "No se pudieron leer los cheques pendientes: " + st.message);
  json rows = json::array();
  for (const auto& p : list)
    rows.push_back({{"movement", shown(p.movement)},
                    {"bank", shown(p.bank)},
                    {"account", shown(p.account)},
                    {"cheque", shown(p.cheque)},
                    {"amount", p.amount},
                    {"payee", shown(p.payee)},
                    {"date", iso(p.date)}});
  send_json(res, {{"pending", rows}});
}

// Serves both the JSON and the CSV route. The filter, its refusals and the query are shared, so
// the downloaded file holds the same lines the page would show for the same parameters; only the
// last step differs.
void on_register(ScreenContext& s, const httplib::Request& req, httplib::Response& res, bool csv) {
  if (!s.signed_in(req, res)) return;
  services::RegisterFilter filter;
  // The filter is compared with text the host keeps in Windows-1252, so the browser's UTF-8 is
  // converted first. A parameter that was not sent arrives as an empty text.
  filter.bank = text::from_utf8(req.get_param_value("bank"));
  filter.account = text::from_utf8(req.get_param_value("account"));
  if (!day_param(req, "from", &filter.from)) return send_error(res, 400, "Desde: no es una fecha AAAA-MM-DD.");
  if (!day_param(req, "to", &filter.to)) return send_error(res, 400, "Hasta: no es una fecha AAAA-MM-DD.");
  // The order is checked only when both days were given. Equal days pass and ask for a single day.
  if (filter.from && filter.to && filter.from > filter.to)
    return send_error(res, 400, "La fecha Desde es posterior a la fecha Hasta.");
  std::vector<services::RegisterLine> lines;
  db::Status st;
  s.with_database([&](db::Database& d) { st = services::cheque_register(d, filter, &lines); });
  if (!st.ok) return send_error(res, 500, "No se pudo leer el registro de cheques: " + st.message);
  // The lines go to register_csv without passing through shown, so that function has to deliver
  // the UTF-8 the content type announces.
  if (csv) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"cheques.csv\"");
    return res.set_content(services::register_csv(lines), "text/csv; charset=utf-8");
  }
  json rows = json::array();
  for (const auto& l : lines)
    rows.push_back({{"kind", kind_name(l.kind)},
                    {"bank", shown(l.bank)},
                    {"account", shown(l.account)},
                    {"cheque", shown(l.cheque)},
                    {"last", shown(l.last)},
                    {"movement", shown(l.movement)},
                    {"payee", shown(l.payee)},
                    {"amount", l.amount},
                    {"date", iso(l.date)},
                    {"printed", l.printed},
                    {"reason", shown(l.reason)}});
  send_json(res, {{"lines", rows}});
}

// Reissue (a spoiled form replaced by the next number) or cancellation of
// one movement, with its reason.
void on_movement(ScreenContext& s, const httplib::Request& req, httplib::Response& res, bool reissue) {
  // Permission comes before the body is read. Both calls leave the response to themselves when
  // they fail, hence the bare returns.
  auto who = s.may_change(req, res);
  if (!who) return;
  auto j = json_body(req, res);
  if (!j) return;
  std::string movement, reason;
  if (!text_field(*j, "movement", &movement) || !text_field(*j, "reason", &reason))
    return send_error(res, 400, "Movimiento y motivo: textos.");
  services::RegisterResult r;
  s.with_database([&](db::Database& d) {
    // Everything the browser typed, and the user's name with it, is converted before it reaches
    // the register; the UTF-8 originals are kept for the log line below.
    const std::string m = text::from_utf8(movement), why = text::from_utf8(reason), user = text::from_utf8(who->user);
    r = reissue ? services::reissue(d, m, why, user) : services::cancel(d, m, why, user);
  });
  // Logged before answering and whatever the outcome: a refused attempt leaves a line too, with
  // the refusal as its message.
  s.log(std::string(reissue ? "reissue" : "cancel") + " of movement " + movement + " by " + who->user + ": " +
        r.message);
  answer(res, r);
}

void on_void(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  auto who = s.may_change(req, res);
  if (!who) return;
  auto j = json_body(req, res);
  if (!j) return;
  std::string bank, account, reason;
  // contains is tested before the subscript because subscripting a missing key of a non-const JSON
  // object would insert a null there.
  if (!text_field(*j, "bank", &bank) || !text_field(*j, "account", &account) || !text_field(*j, "reason", &reason) ||
      !j->contains("numbers") || !(*j)["numbers"].is_array())
    return send_error(res, 400, "Banco, cuenta, números y motivo: textos y una lista de números.");
  std::vector<std::string> numbers;
  // Form numbers must be JSON strings, which keeps leading zeros: "000123" stays as typed, where
  // the number 123 would have lost them. One element of another type refuses the whole list before
  // the database is touched.
  for (const auto& n : (*j)["numbers"]) {
    if (!n.is_string()) return send_error(res, 400, "Cada número de formulario es un texto.");
    numbers.push_back(text::from_utf8(n.get<std::string>()));
  }
  services::RegisterResult r;
  s.with_database([&](db::Database& d) {
    r = services::void_forms(d, text::from_utf8(bank), text::from_utf8(account), numbers, text::from_utf8(reason),
                             text::from_utf8(who->user));
  });
  // The count is that of the numbers asked for, repeats included; whether they were voided is told
  // by the message.
  s.log("void of " + std::to_string(numbers.size()) + " forms of " + bank + " " + account + " by " + who->user + ": " +
        r.message);
  answer(res, r);
}

}  // namespace

// The handlers run long after this function returns, so they copy the pointer s; the screen itself
// must outlive the server. Corrections are registered as POST and readings as GET, and the last
// argument selects CSV or JSON, reissue or cancellation.
void add_register_routes(httplib::Server& server, ScreenContext& screen) {
  ScreenContext* s = &screen;
  server.Get("/api/register/pending", [s](const auto& req, auto& res) { on_pending(*s, req, res); });
  server.Get("/api/register", [s](const auto& req, auto& res) { on_register(*s, req, res, false); });
  server.Get("/api/register.csv", [s](const auto& req, auto& res) { on_register(*s, req, res, true); });
  server.Post("/api/register/reissue", [s](const auto& req, auto& res) { on_movement(*s, req, res, true); });
  server.Post("/api/register/cancel", [s](const auto& req, auto& res) { on_movement(*s, req, res, false); });
  server.Post("/api/register/void", [s](const auto& req, auto& res) { on_void(*s, req, res); });
}

}  // namespace web
