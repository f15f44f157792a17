// The clerk's screen: sign-in, the selection of orders and movements, the
// output dialog, the run with its window and dialogs, the preview, the
// summary and the error log, served by this program to a browser on
// 127.0.0.1 (or, with TLS, to the office's network). Every page and script
// is the program's own (web/assets, built into the binary); nothing is
// fetched from anywhere else.
#include "web/serve.h"

#include <httplib.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "host/schema.h"
#include "platform/print/print.h"
#include "platform/report/svg.h"
#include "platform/report/wmf.h"
#include "platform/text/cp1252.h"
#include "services/alignment.h"
#include "services/host_services.h"
#include "services/movements.h"
#include "services/orders.h"
#include "services/users.h"
#include "web/assets.h"
#include "web/host_names.h"
#include "web/runs.h"
#include "web/screen_context.h"
#include "web/sessions.h"

namespace web {

// Replies carry order amounts and the session's anti-forgery token, so no-store keeps them out of
// the browser's cache. The texts in j must be UTF-8: dump() throws on any other bytes.
void send_json(httplib::Response& res, const json& j, int status) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(j.dump(), "application/json; charset=utf-8");
}

// The pages get every refusal sent through here in one shape, for example {"error": "Solicitud
// rechazada."}, with the HTTP status set beside it.
void send_error(httplib::Response& res, int status, const std::string& message) {
  send_json(res, {{"error", message}}, status);
}

std::optional<json> json_body(const httplib::Request& req, httplib::Response& res) {
  // With exceptions turned off, a body that does not parse gives a discarded value, which is not
  // an object. The one test below therefore refuses broken text, an empty body, and valid JSON
  // such as 5 or [1].
  json j = json::parse(req.body, nullptr, false);
  if (!j.is_object()) {
    send_error(res, 400, "La solicitud no es un formulario válido.");
    return std::nullopt;
  }
  return j;
}

bool text_field(const json& j, const char* name, std::string* value) {
  // Cleared first, so that a caller who gets false, or whose field is absent or null, never reads
  // what the string held before.
  value->clear();
  if (!j.contains(name) || j[name].is_null()) return true;
  if (!j[name].is_string()) return false;
  *value = j[name].get<std::string>();
  return true;
}

namespace {
namespace fs = std::filesystem;

// Sign-in sets this cookie, signed_in() reads it and sign-out clears it, all through this one
// name.
const char* const kSessionCookie = "trv07_sesion";
// The destinations read_request() accepts. The comparison is exact, so "pantalla" in lower case is
// refused.
const char* const kDestinos[] = {"Pantalla", "Disco", "Archivo", "MetaFile", "Email"};
const char* const kFaces[] = {"Arial", "Times New Roman", "Courier New"};

// Request threads and the signal thread all log here. Each line goes out in a single fprintf call,
// so that two threads do not mix their text within a line. Standard error is used because standard
// output carries the listening address.
void log_line(const std::string& line) {
  std::fprintf(stderr, "trv07 serve: %s\n", line.c_str());
  std::fflush(stderr);
}

// One connection to the host database, used by one request at a time.
class Db {
 public:
  explicit Db(std::unique_ptr<db::Database> d) : d_(std::move(d)) {}
  // The lock is held for the whole of f, so a group of reads in one call is not interleaved with
  // another request's. The mutex is not recursive: f must not call with() again, directly or
  // through may_run(), or the thread would wait on itself.
  template <class F>
  auto with(F f) {
    std::lock_guard<std::mutex> lock(mu_);
    return f(*d_);
  }

 private:
  std::mutex mu_;
  std::unique_ptr<db::Database> d_;
};

// Finds one cookie in a header such as "a=1; trv07_sesion=abc". The second part is "
// trv07_sesion=abc"; its leading space is dropped, the name and "=" match, and "abc" is returned.
// The first match wins, and "" stands for no such cookie.
std::string cookie(const httplib::Request& req, const std::string& name) {
  std::string all = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    size_t b = part.find_first_not_of(' ');
    if (b != std::string::npos) part = part.substr(b);
    // The "=" belongs to the comparison, so a longer name that merely begins with this one, such
    // as "trv07_sesion2", does not match.
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

class Screen : public ScreenContext {
 public:
  // The options are kept by reference and must outlive the screen; serve() holds them until it
  // returns. The database connection is taken over, and from here on is reached through db_ and
  // its lock.
  Screen(const ServeOptions& o, std::unique_ptr<db::Database> d, RunSettings rs, bool tls)
      : o_(o),
        db_(std::move(d)),
        sessions_(std::chrono::seconds(o.session_idle_seconds)),
        runs_(std::move(rs)),
        tls_(tls) {}

  Runs& runs() { return runs_; }

  void routes(httplib::Server& s) {
    // These go out with the replies of all routes. The content policy limits pages to scripts and
    // styles from this server, so an inline script or a style from elsewhere added to an asset
    // would not be applied.
    s.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"},
                           {"X-Frame-Options", "DENY"},
                           {"Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                            "frame-ancestors 'none'; form-action 'self'; base-uri 'none'"}});
    for (const Asset& a : assets()) {
      std::string path = a.path;
      // The handler keeps a reference to the asset, not a copy, so the table that assets() gives
      // must stay in place while the server runs. The start page is stored as /index.html but
      // answers at "/".
      s.Get(path == "/index.html" ? "/" : path, [&a](const httplib::Request&, httplib::Response& res) {
        // no-cache lets the browser keep a copy but makes it ask again before each use, so a newly
        // installed program does not run with old scripts.
        res.set_header("Cache-Control", "no-cache");
        res.set_content(std::string(a.data, a.size), a.type);
      });
    }
    s.Get("/api/session", [this](const auto& req, auto& res) { on_session(req, res); });
    s.Post("/api/login", [this](const auto& req, auto& res) { on_login(req, res); });
    s.Post("/api/logout", [this](const auto& req, auto& res) { on_logout(req, res); });
    s.Get("/api/orders", [this](const auto& req, auto& res) { on_orders(req, res); });
    s.Get("/api/printers", [this](const auto& req, auto& res) { on_printers(req, res); });
    s.Get("/api/errors", [this](const auto& req, auto& res) { on_errors(req, res); });
    s.Post("/api/runs", [this](const auto& req, auto& res) { on_start(req, res); });
    s.Get("/api/runs/latest", [this](const auto& req, auto& res) { on_latest(req, res); });
    // The id pattern takes digits and dashes, so "latest" in the route above cannot be mistaken
    // for a run's id, whichever of the two is registered first.
    s.Get(R"(/api/runs/([0-9-]+))", [this](const auto& req, auto& res) { on_run(req, res); });
    s.Post(R"(/api/runs/([0-9-]+)/answer)", [this](const auto& req, auto& res) { on_answer(req, res); });
    s.Get(R"(/api/runs/([0-9-]+)/pages/([0-9]+))", [this](const auto& req, auto& res) { on_page(req, res); });
    s.Get(R"(/api/runs/([0-9-]+)/files/([^/]+))", [this](const auto& req, auto& res) { on_file(req, res); });
    add_register_routes(s, *this);
    add_alignment_routes(s, *this);
    add_notice_routes(s, *this);
  }

  // What the register, alignment and notice pages share.
  std::optional<Session> may_change(const httplib::Request& req, httplib::Response& res) override {
    // The session and token are checked before the right, so a request without them costs no
    // database query. When changing() gives nothing, the refusal is already written and must not
    // be overwritten.
    auto s = changing(req, res);
    if (s && !may_run(s->user)) {
      send_error(res, 403, no_right(s->user));
      return std::nullopt;
    }
    return s;
  }
  void with_database(const std::function<void(db::Database&)>& f) override {
    // A virtual method cannot be a template, hence the std::function handed on to Db::with. The
    // lock is held while f runs, so f must not call may_change() or with_database().
    db_.with([&](db::Database& d) { f(d); });
  }
  const RunSettings& run_settings() override { return runs_.settings(); }
  void log(const std::string& line) override { log_line(line); }

 private:
  // The signed-in user of a request, or a 401 already answered.
  std::optional<Session> signed_in(const httplib::Request& req, httplib::Response& res) override {
    // The lookup goes by the token in the cookie. An unknown token, an expired one and a missing
    // cookie all end in the same 401.
    auto s = sessions_.touch(cookie(req, kSessionCookie));
    if (!s) send_error(res, 401, "La sesión no existe o expiró; ingrese de nuevo.");
    return s;
  }

  // A request that changes anything: signed in, from our own pages (a
  // browser names the page's origin), and carrying the session's
  // anti-forgery token.
  std::optional<Session> changing(const httplib::Request& req, httplib::Response& res) {
    // The session comes first because the expected token is stored in it. A missing X-CSRF-Token
    // header reads as "" and is compared like any other value.
    auto s = signed_in(req, res);
    if (!s) return s;
    if (!same_origin(req) || !same_token(req.get_header_value("X-CSRF-Token"), s->csrf)) {
      log_line("refused a request to " + req.path + " without the anti-forgery token, from " + req.remote_addr);
      send_error(res, 403, "Solicitud rechazada: falta el código de seguridad de la página.");
      return std::nullopt;
    }
    return s;
  }

  bool same_origin(const httplib::Request& req) {
    std::string origin = req.get_header_value("Origin");
    if (origin.empty()) return true;
    return origin == std::string(tls_ ? "https://" : "http://") + req.get_header_value("Host");
  }

  void on_session(const httplib::Request& req, httplib::Response& res) {
    // A page that is opened again gets its anti-forgery token back from here, since the script
    // cannot read the HttpOnly cookie and the token is needed for each change.
    auto s = signed_in(req, res);
    if (!s) return;
    send_json(res, {{"user", s->user}, {"csrf", s->csrf}, {"may_run", may_run(s->user)}});
  }

  void on_login(const httplib::Request& req, httplib::Response& res) {
    // A sign-in form posted from another site cannot add this header.
    if (req.get_header_value("X-Requested-With") != "trv07" || !same_origin(req))
      return send_error(res, 403, "Solicitud rechazada.");
    auto j = json_body(req, res);
    if (!j) return;
    // The body is known to be an object, so asking for a missing field adds a null, which is not a
    // string and is refused here.
    if (!(*j)["user"].is_string() || !(*j)["password"].is_string())
      return send_error(res, 400, "Escriba el usuario y la contraseña.");
    std::string user = (*j)["user"], password = (*j)["password"];
    int wait = 0;
    // Asked before the password is checked, so an address that has to wait costs no query and
    // learns nothing about the password it sent. Failures are counted by remote address, not by
    // user name.
    if (!throttle_.allowed(req.remote_addr, &wait)) {
      res.set_header("Retry-After", std::to_string(wait));
      return send_error(res, 429,
                        "Demasiados intentos fallidos; espere " + std::to_string(wait) +
                            (wait == 1 ? " segundo" : " segundos") + " antes de intentar de nuevo.");
    }
    bool ok = db_.with([&](db::Database& d) { return services::check_password(d, user, password); });
    if (!ok) {
      throttle_.failed(req.remote_addr);
      log_line("sign-in refused from " + req.remote_addr);
      return send_error(res, 401, "Usuario o contraseña incorrectos.");
    }
    throttle_.succeeded(req.remote_addr);
    std::string token = sessions_.open(user);
    // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps it off requests that come
    // from other sites. Secure is added under TLS only, because a browser does not send such a
    // cookie back over plain HTTP.
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
                                     (tls_ ? "; Secure" : ""));
    log_line("signed in: " + user + " from " + req.remote_addr);
    // The session just opened is read back for the anti-forgery token made with it, so the page
    // can post without first asking /api/session.
    auto s = sessions_.touch(token);
    send_json(res, {{"user", user}, {"csrf", s->csrf}, {"may_run", may_run(user)}});
  }

  void on_logout(const httplib::Request& req, httplib::Response& res) {
    // Signing out needs the token too, so another site's page cannot end the clerk's session. The
    // right to issue cheques is not asked for.
    auto s = changing(req, res);
    if (!s) return;
    sessions_.close(cookie(req, kSessionCookie));
    // Max-Age=0 makes the browser drop the cookie. Path has to be the one used at sign-in, or the
    // browser would take this for a different cookie and keep the old one.
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                     (tls_ ? "; Secure" : ""));
    log_line("signed out: " + s->user);
    send_json(res, {{"ok", true}});
  }

  static std::string no_right(const std::string& user) {
    return "El usuario " + user + " no tiene permiso para generar cheques (TRV06).";
  }

  bool may_run(const std::string& user) {
    // Asked of the database each time and not stored in the session, so a right that is granted or
    // withdrawn takes effect without a new sign-in.
    return db_.with([&](db::Database& d) { return services::may_issue_cheques(d, user, o_.application); });
  }

  // What the clerk can select: the orders waiting, with their banks named,
  // and the issued movements.
  bool selectable(std::vector<services::PendingOrder>* orders, std::vector<services::IssuedMovement>* movements,
                  std::string* error) {
    // Orders, bank names and movements are read under one lock. on_orders() shows this list and
    // read_request() checks a selection against a fresh reading of it, so an entry that has gone
    // since the page was loaded is refused.
    return db_.with([&](db::Database& d) {
      db::Status st = services::pending_orders(d, {}, orders);
      if (!st.ok) {
        *error = "No se pudieron leer las órdenes por generar: " + st.message;
        return false;
      }
      db::ResultSet banks;
      // A failed read of the banks is not an error: the orders then keep their bare code. When it
      // succeeds, an order with bank "07" becomes "07 " and the description; a code with no match
      // stays as it is.
      if (d.execute("SELECT CODIGO, DESCRIPCION FROM BCO", {}, &banks).ok)
        for (auto& o : *orders)
          for (const auto& b : banks.rows)
            if (!o.bank.empty() && b[0].value_or("") == o.bank) {
              o.bank += " " + b[1].value_or("");
              // The search must stop here, as o.bank now holds the code and the name together and
              // is no longer a code to compare.
              break;
            }
      return services::issued_movements(d, movements, error);
    });
  }

  void on_orders(const httplib::Request& req, httplib::Response& res) {
    if (!signed_in(req, res)) return;
    std::vector<services::PendingOrder> orders;
    std::vector<services::IssuedMovement> movements;
    std::string error;
    if (!selectable(&orders, &movements, &error)) return send_error(res, 500, error);
    json jo = json::array(), jm = json::array();
    for (const auto& o : orders)
      jo.push_back({{"consecutive", o.consecutive},
                    {"kind", std::string(1, o.kind)},
                    {"supplier", o.supplier_name},
                    {"supplier_id", o.supplier},
                    {"amount", o.amount},
                    {"date", o.date},
                    {"bank", o.bank},
                    {"lines", o.lines}});
    // Cancelled movements are left out of the list, and read_request() refuses them too if one is
    // sent all the same.
    for (const auto& m : movements)
      if (!m.cancelled)
        jm.push_back({{"consecutive", m.consecutive},
                      {"bank", m.bank},
                      {"account", m.account},
                      {"cheque", m.cheque},
                      {"amount", m.amount},
                      {"date", m.date},
                      {"payee", m.payee},
                      {"printed", m.printed}});
    send_json(res, {{"orders", jo}, {"movements", jm}});
  }

  void on_printers(const httplib::Request& req, httplib::Response& res) {
    if (!signed_in(req, res)) return;
    json q = json::array();
    for (const auto& name : print::queues()) q.push_back(name);
    send_json(res, {{"printers", q}});
  }

  // The error log, the newest rows first; the rows of one run before the
  // others when a run is named (its rows carry the run's id).
  void on_errors(const httplib::Request& req, httplib::Response& res) {
    auto s = signed_in(req, res);
    if (!s) return;
    std::string run;
    if (req.has_param("run")) {
      RunSnapshot snap;
      // Looked up with the signed-in user, so another clerk's run is answered as an unknown one.
      // The id in the address is the screen's own; the rows carry snap.run, which is empty until
      // the run has told it.
      if (!runs_.snapshot(req.get_param_value("run"), s->user, &snap))
        return send_error(res, 404, "Proceso desconocido.");
      run = snap.run;
    }
    json rows = json::array();
    bool ok = db_.with([&](db::Database& d) {
      db::ResultSet rs;
      // Ascending order matters to both lists below: the named run's rows stay oldest first, and
      // the others are turned round. With rows 1 to 5, of which 2 and 4 belong to the run, the
      // reply is 2, 4, 5, 3, 1.
      if (!d.execute("SELECT ID, MENSAJE, CORRIDA FROM RRU ORDER BY ID", {}, &rs).ok) return false;
      json mine = json::array(), rest = json::array();
      for (const auto& r : rs.rows) {
        long id = std::atol(r[0].value_or("0").c_str());
        const std::string m(text::rtrim(r[1].value_or(""))), corrida(text::rtrim(r[2].value_or("")));
        // Without the test for an empty run, each row with a blank CORRIDA would count as
        // belonging to a run that has not told its id yet.
        bool this_run = !run.empty() && corrida == run;
        (this_run ? mine : rest).push_back({{"id", id}, {"text", m}, {"this_run", this_run}});
      }
      for (auto& r : mine) rows.push_back(r);
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) rows.push_back(*it);
      return true;
    });
    if (!ok) return send_error(res, 500, "No se pudo leer el registro de errores.");
    send_json(res, {{"rows", rows}});
  }

  // The output dialog's answer and the selection, checked field by field.
  bool read_request(const json& j, const std::string& user, RunRequest* r, std::string* error) {
    r->user = user;
    if (!j.contains("entries") || !j["entries"].is_array() || j["entries"].empty()) {
      *error = "No existen Comprobantes para Generar: seleccione al menos una orden o un movimiento.";
      return false;
    }
    std::vector<services::PendingOrder> orders;
    std::vector<services::IssuedMovement> movements;
    // Read again from the database for each request: the browser's selection may be old, and
    // neither its entries nor their kind are taken on its word.
    if (!selectable(&orders, &movements, error)) return false;
    std::set<std::string> seen;
    for (const auto& x : j["entries"]) {
      if (!x.is_object() || !x["consecutive"].is_string() || !x["source"].is_string()) {
        *error = "Entrada de la selección mal formada.";
        return false;
      }
      // The kind starts empty and is filled in from the order found, or set to "N" for a movement.
      // A kind sent by the browser is ignored.
      Entry en{x["consecutive"], x["source"], ""};
      bool known = false;
      if (en.source == "CIG") {
        for (const auto& o : orders)
          if (o.consecutive == en.consecutive) {
            known = true;
            en.kind = std::string(1, o.kind);
          }
      } else if (en.source == "MBC") {
        for (const auto& m : movements)
          if (m.consecutive == en.consecutive && !m.cancelled) known = true;
        en.kind = "N";
      }
      // A source other than "CIG" or "MBC" passes neither branch and ends here as well.
      if (!known) {
        *error = "Orden o movimiento desconocido, o ya contabilizado: " + en.consecutive;
        return false;
      }
      // The source is part of the key, so order 15 and movement 15 may stand in one selection,
      // while the same order twice is refused. The entries keep the order in which they were sent.
      if (!seen.insert(en.source + ":" + en.consecutive).second) {
        *error = "La entrada " + en.consecutive + " está dos veces en la selección.";
        return false;
      }
      r->entries.push_back(en);
    }
    r->cancel = j.value("cancel", false);
    // A missing destination becomes "" and is refused: the default in RunRequest is not used for
    // requests from the screen. This also holds when cancel is true.
    std::string dest = j.value("destination", "");
    bool known_dest = false;
    for (const char* d : kDestinos) known_dest |= dest == d;
    if (!known_dest) {
      *error = "Destino desconocido: " + dest;
      return false;
    }
    r->destination = dest;
    // The type is tested before the range, so a text or 2.5 stops here and is not compared. The ||
    // order matters, as j["copies"] may be read only once contains() has said it is there.
    if (!j.contains("copies") || !j["copies"].is_number_integer() || j["copies"] < 1 || j["copies"] > 999) {
      *error = "Copias: un número entre 1 y 999.";
      return false;
    }
    r->copies = j["copies"];
    r->printer = j.value("printer", "");
    if (!r->printer.empty()) {
      // Checked against the queues as they are now, so a printer removed after the page was loaded
      // is refused. An empty name skips this and leaves the run its own default.
      auto q = print::queues();
      if (std::find(q.begin(), q.end(), r->printer) == q.end()) {
        *error = "Impresora desconocida: " + r->printer;
        return false;
      }
    }
    // No font, or one that is not an object, leaves r->font empty. A given font must be complete,
    // since the run takes all four values in one text.
    if (j.contains("font") && j["font"].is_object()) {
      const json& f = j["font"];
      std::string face = f.value("face", "");
      bool known_face = false;
      for (const char* k : kFaces) known_face |= face == k;
      // The three type tests come before the ranges. The upper limit for the color, 0xFFFFFF, is
      // 16777215, so the conversion to int below cannot overflow.
      if (!known_face || !f["size"].is_number_integer() || !f["color"].is_number_integer() ||
          !f["style"].is_number_integer() || f["size"] < 4 || f["size"] > 72 || f["color"] < 0 ||
          f["color"] > 0xFFFFFF || f["style"] < 0 || f["style"] > 0xFFFF) {
        *error = "Fuente no válida: tipo, tamaño (4 a 72), color y estilo.";
        return false;
      }
      // Size 12, color 0 and style 0 in Arial give "Arial,12,0,0". The values are joined by commas
      // without quoting, which works because no name in kFaces contains one.
      r->font = face + "," + std::to_string(f["size"].get<int>()) + "," + std::to_string(f["color"].get<int>()) + "," +
                std::to_string(f["style"].get<int>());
    }
    r->landscape = j.value("landscape", false);
    r->offset = j.value("offset", "");
    report::Offset offset;
    std::string bad;
    // Parsed here just to refuse a bad value while the clerk can still correct it; the run is
    // given the text itself, and the parsed offset is dropped.
    if (!r->offset.empty() && !services::parse_offset(r->offset, &offset, &bad)) {
      *error = "Desplazamiento: " + bad;
      return false;
    }
    r->bank = j.value("bank", "");
    // The code goes before a "|" in the parameter text, so a "|" within it would end it early.
    // Line breaks and tabs are refused with it, and an empty code is allowed.
    if (r->bank.size() > 10 || r->bank.find_first_of("|\r\n\t") != std::string::npos) {
      *error = "Código de banco: hasta 10 caracteres, sin \"|\".";
      return false;
    }
    // Posting is the default: a request has to send false to get a run that only prints.
    r->post = j.value("post", true);
    return true;
  }

  void on_start(const httplib::Request& req, httplib::Response& res) {
    auto s = may_change(req, res);
    if (!s) return;
    auto j = json_body(req, res);
    if (!j) return;
    RunRequest r;
    std::string error;
    if (!read_request(*j, s->user, &r, &error)) return send_error(res, 400, error);
    std::string id;
    // Stands for a refusal for which start() sets no status of its own, so the answer is never
    // sent with a success code.
    int status = 500;
    if (!runs_.start(r, &id, &error, &status)) return send_error(res, status, error);
    log_line("run " + id + " started by " + s->user + " (" + std::to_string(r.entries.size()) + " entries, " +
             r.destination + ")");
    send_json(res, {{"id", id}}, 201);
  }

  void on_latest(const httplib::Request& req, httplib::Response& res) {
    auto s = signed_in(req, res);
    if (!s) return;
    std::string id = runs_.latest(s->user);
    // A user without runs gets {"id": null} and not a 404, so the page can ask this at each
    // opening.
    send_json(res, {{"id", id.empty() ? json(nullptr) : json(id)}});
  }

  static std::vector<std::string> run_files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed in, a folder that is missing or cannot be read gives an empty
    // list instead of an exception. The names are sorted below because a directory is read in no
    // set order.
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void on_run(const httplib::Request& req, httplib::Response& res) {
    auto s = signed_in(req, res);
    if (!s) return;
    RunSnapshot r;
    // The page learns of progress from this reply. Previews are given as page counts, and each
    // drawing is fetched through on_page(), which keeps a reply that may be asked for often small.
    if (!runs_.snapshot(req.matches[1], s->user, &r)) return send_error(res, 404, "Proceso desconocido.");
    json j = {
        {"id", r.id},
        {"entries", r.selection.size()},
        {"window",
         {{"open", r.window_open}, {"title", r.title}, {"upper", r.upper}, {"percent", r.percent}, {"bar", r.bar}}},
        {"taken", r.taken},
        {"pages", r.pages.size()},
        {"finished", r.finished},
        {"phase", {{"name", r.phase}, {"done", r.phase_done}, {"total", r.phase_total}}}};
    if (r.has_dialog)
      j["dialog"] = {{"seq", r.dialog.seq},         {"kind", r.dialog.kind}, {"text", r.dialog.text},
                     {"caption", r.dialog.caption}, {"icon", r.dialog.icon}, {"pages", r.dialog.pages.size()}};
    // Log, files, summary and selection are added at the end of the run, because the summary is
    // read only then and the folder may still be filling. Before that the keys are absent, not
    // null.
    if (r.finished) {
      j["exit_status"] = r.exit_status;
      j["log"] = r.log;
      json files = json::array();
      for (const auto& f : run_files(r.folder)) files.push_back(f);
      j["files"] = files;
      // What became of the run, as the run itself summed it up.
      j["summary"] = r.summary ? *r.summary : json(nullptr);
      json selection = json::array();
      for (const auto& e : r.selection)
        selection.push_back({{"consecutive", e.consecutive}, {"source", e.source}, {"kind", e.kind}});
      j["selection"] = selection;
    }
    send_json(res, j);
  }

  void on_answer(const httplib::Request& req, httplib::Response& res) {
    // Uses changing() and not may_change(): the run was started under the right to issue cheques,
    // and its owner can still answer its dialogs if that right is withdrawn meanwhile.
    auto s = changing(req, res);
    if (!s) return;
    auto j = json_body(req, res);
    if (!j) return;
    if (!(*j)["seq"].is_number_integer() || !(*j)["answer"].is_string())
      return send_error(res, 400, "Respuesta mal formada.");
    std::string error;
    // The seq ties the answer to one dialog, so a late click on a dialog already answered is
    // refused with 409 and does not answer the next one. The 404 is chosen by comparing the
    // message, so this text and the one Runs::answer() gives must stay the same.
    if (!runs_.answer(req.matches[1], s->user, (*j)["seq"], (*j)["answer"], &error))
      return send_error(res, error == "Proceso desconocido." ? 404 : 409, error);
    send_json(res, {{"ok", true}});
  }

  // Page n of the run's preview, drawn from its page image.
  void on_page(const httplib::Request& req, httplib::Response& res) {
    auto s = signed_in(req, res);
    if (!s) return;
    RunSnapshot r;
    if (!runs_.snapshot(req.matches[1], s->user, &r)) return send_error(res, 404, "Proceso desconocido.");
    // Pages count from 1. The route lets digits only through; a number too large for strtoul
    // becomes its maximum, and fails the range test below like any page past the end. With no
    // pages, each n is refused.
    size_t n = std::strtoul(std::string(req.matches[2]).c_str(), nullptr, 10);
    if (n < 1 || n > r.pages.size()) return send_error(res, 404, "Página desconocida.");
    report::Page page;
    report::Status st = report::read_wmf(r.pages[n - 1], page);
    // The snapshot may still list a page whose image can no longer be read; 410 tells the page
    // that it is gone, as opposed to never having existed.
    if (!st.ok) return send_error(res, 410, "La página ya no está disponible: " + st.message);
    res.set_header("Cache-Control", "no-store");
    res.set_content(report::svg_of(page), "image/svg+xml; charset=utf-8");
  }

  void on_file(const httplib::Request& req, httplib::Response& res) {
    auto s = signed_in(req, res);
    if (!s) return;
    RunSnapshot r;
    // A run still going is answered like an unknown one, so that a half-written file is not handed
    // out.
    if (!runs_.snapshot(req.matches[1], s->user, &r) || !r.finished)
      return send_error(res, 404, "Proceso desconocido.");
    std::string name = req.matches[2];
    auto files = run_files(r.folder);
    // The name must equal one in the folder's own listing before it is joined to a path. The
    // listing holds bare file names, so "..", a subfolder or a path matches nothing.
    if (std::find(files.begin(), files.end(), name) == files.end()) return send_error(res, 404, "Archivo desconocido.");
    std::string path = (fs::path(r.folder) / name).string();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content(bytes, "application/octet-stream");
  }

  // The name of the application for may_run() comes from here.
  const ServeOptions& o_;
  Db db_;
  Sessions sessions_;
  SignInThrottle throttle_;
  Runs runs_;
  // Decides both the scheme that same_origin() expects and whether the session cookie is marked
  // Secure.
  bool tls_;
};

bool split_listen(const std::string& listen, std::string* host, int* port) {
  // The last colon is the one before the port, which lets an IPv6 address through: "[::1]:8080"
  // gives host "[::1]", then "::1" once the brackets are taken off, and port 8080.
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  *host = listen.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  try {
    size_t used = 0;
    *port = std::stoi(listen.substr(colon + 1), &used);
    // used counts the characters stoi read. For "80a" it is 2 of 3, so the text is refused. Port 0
    // is allowed and lets the system choose one. An empty or far too large number makes stoi
    // throw, which is caught below.
    return used == listen.size() - colon - 1 && *port >= 0 && *port <= 65535;
  } catch (const std::exception&) {
    return false;
  }
}

std::string self_program() {
  char buf[4096];
  // The runs are started from this same program file. readlink does not end the text with a zero,
  // so the string is built from the length n; if the link cannot be read, the bare name is used.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "trv07";
  return std::string(buf, static_cast<size_t>(n));
}

// A request that names another server than this one in its Host: a page
// of another site whose name was turned to this machine's address, or a
// name the screen was not told about; answered here with its refusal.
bool refused_host(const HostNames& names, const httplib::Request& req, httplib::Response& res) {
  const std::string given = req.get_header_value("Host");
  // The accepted case returns at once and leaves res untouched, so the request goes on to its
  // route.
  if (names.accepts(given)) return false;
  std::string host;
  const bool readable = host_of(given, &host);
  // What the request said, cut and without control characters, so that it cannot forge a line of the log.
  auto shown = [](const std::string& t) {
    std::string s;
    // Where char is signed, the bytes of accented UTF-8 letters are negative; the test c >= 0
    // keeps them from being replaced as control characters.
    for (char c : t.substr(0, 100)) s += (c >= 0 && c < 0x20) || c == 0x7f ? '?' : c;
    return s;
  };
  log_line("refused a request to " + shown(req.path) + " from " + req.remote_addr + " for host \"" + shown(given) +
           "\": " + (readable ? "not a name of this server (--host-name adds one)" : "no host name"));
  // 421 is for a well-formed name that this server does not answer to, 400 for a Host that is
  // missing or cannot be read as a name.
  res.status = readable ? 421 : 400;
  res.set_content(readable ? "Solicitud rechazada: este servidor no atiende ese nombre.\n"
                           : "Solicitud rechazada: falta el nombre del servidor (Host).\n",
                  "text/plain; charset=utf-8");
  return true;
}

// The value is what serve() returns when it cannot start, so each early exit can be written as one
// return.
int fail(const std::string& message) {
  std::fprintf(stderr, "trv07: %s\n", message.c_str());
  return 2;
}

}  // namespace

int serve(const ServeOptions& o) {
  std::string host;
  int port = 0;
  if (!split_listen(o.listen, &host, &port)) return fail("--listen: expected ADDRESS:PORT, got \"" + o.listen + "\"");
  // One of the two is enough to count as asking for TLS, so that a forgotten key stops the start
  // instead of quietly serving plain HTTP.
  const bool tls = !o.tls_cert.empty() || !o.tls_key.empty();
  if (tls && (o.tls_cert.empty() || o.tls_key.empty())) return fail("TLS needs both --tls-cert and --tls-key");
  if (!is_loopback(host) && !tls)
    return fail("listening on " + host +
                " reaches beyond this machine: give a certificate and key (--tls-cert, --tls-key) so that passwords "
                "and cheques never cross the network in clear");
  for (const auto& name : o.host_names)
    if (std::string why = bad_host_name(name); !why.empty()) return fail("--host-name: " + why);
  const HostNames names(host, o.host_names, tls);

  std::string error;
  auto database = host::open_host_database(o.address, &error);
  if (!database) return fail(error);
  // Done before the server listens, as the first sign-in already looks up its user.
  if (!services::ensure_users_table(*database, &error)) return fail(error);

  RunSettings rs;
  rs.program = self_program();
  rs.db_address = o.address;
  // A run works in a folder of its own, where a relative path would point elsewhere: "host.db" is
  // made absolute against the folder the server was started in. An address with "://" or beginning
  // with "postgres" is not treated as a file and is passed on unchanged.
  if (o.address.find("://") == std::string::npos && o.address.rfind("postgres", 0) != 0)
    rs.db_address = fs::absolute(o.address).string();
  rs.work_dir = fs::absolute(o.work_dir).string();
  rs.application = o.application;
  rs.company = o.company;
  rs.spool_dir = o.spool_dir.empty() ? "" : fs::absolute(o.spool_dir).string();
  rs.smtp_url = o.smtp_url;
  rs.smtp_user = o.smtp_user;
  // Without an outbox of its own, the notices go to "outbox" inside the work folder, beside the
  // runs and shared by them.
  rs.outbox = fs::absolute(o.outbox.empty() ? fs::path(o.work_dir) / "outbox" : fs::path(o.outbox)).string();

  std::unique_ptr<httplib::Server> server;
  if (tls) {
    // Tested one by one so that the message can name the file; is_valid() below tells only that
    // the pair does not work.
    for (const auto& f : {o.tls_cert, o.tls_key})
      if (::access(f.c_str(), R_OK) != 0) return fail("cannot read " + f);
    server = std::make_unique<httplib::SSLServer>(o.tls_cert.c_str(), o.tls_key.c_str());
    if (!server->is_valid()) return fail("the certificate " + o.tls_cert + " and key " + o.tls_key + " cannot be used");
  } else {
    server = std::make_unique<httplib::Server>();
  }

  // Signals go to one thread of ours, which passes them to the runs.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Must come before any thread is started, since threads inherit the mask. A thread without it
  // could take the signal and end the process at once, and sigwait() needs the signals blocked.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A browser or a run that closes its connection early then makes the write fail, instead of
  // ending the whole server.
  std::signal(SIGPIPE, SIG_IGN);

  Screen screen(o, std::move(database), rs, tls);
  screen.routes(*server);
  // Runs ahead of the routes, so pages and scripts are refused under a foreign name just as the
  // API is. names is held by reference and lives in serve() until the server has stopped.
  server->set_pre_routing_handler([&names](const httplib::Request& req, httplib::Response& res) {
    return refused_host(names, req, res) ? httplib::Server::HandlerResponse::Handled
                                         : httplib::Server::HandlerResponse::Unhandled;
  });
  // 1 << 20 is 1048576 bytes; a larger body is refused by the library before a handler parses it.
  server->set_payload_max_length(1 << 20);

  int bound = port;
  if (port == 0) {
    bound = server->bind_to_any_port(host);
    if (bound <= 0) return fail("cannot listen on " + host);
  } else if (!server->bind_to_port(host, port)) {
    return fail("cannot listen on " + o.listen + " (in use, or not an address of this machine)");
  }
  std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::printf("trv07 serve: listening on %s://%s:%d/\n", tls ? "https" : "http", shown.c_str(), bound);
  // Standard output is fully buffered when it is not a terminal, so without the flush a program
  // that started this one would wait in vain for the port, which matters most when it was given as
  // 0.
  std::fflush(stdout);

  std::atomic<int> got{0};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    // Set before the server is stopped, so that once listening ends the main thread can tell a
    // signal from a server that stopped by itself.
    got = sig;
    if (sig == SIGINT || sig == SIGTERM) {
      log_line(std::string("stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + "); runs in progress are told");
      screen.runs().signal_all(sig);
    }
    // Makes listen_after_bind() return in the main thread. The runs have been told first, so they
    // begin to end while the last requests are still being answered.
    server->stop();
  });
  server->listen_after_bind();
  // Without it join() would wait for a signal that may never come. The waiter then goes the same
  // way as on a SIGTERM from outside, and tells the runs too.
  if (!got) ::pthread_kill(waiter.native_handle(), SIGTERM);  // the server stopped by itself
  waiter.join();
  // While the runs finish, a further signal is passed on too: a second
  // SIGINT ends a run at once.
  const timespec tick{0, 100 * 1000 * 1000};
  while (!screen.runs().all_finished()) {
    // Waits a tenth of a second at most, then the loop looks at the runs again. A timeout gives
    // -1, which is not passed on. The waiter has ended by now, so this thread alone takes the
    // signals, which are still blocked.
    int sig = sigtimedwait(&stop_signals, nullptr, &tick);
    if (sig > 0) screen.runs().signal_all(sig);
  }
  // Returns only when all runs have ended, and comes before screen, which owns them, is destroyed
  // on the way out.
  screen.runs().wait_all();
  log_line("stopped");
  return 0;
}

}  // namespace web
