// The e-mail notices kept in the outbox, in the clerk's screen: those that
// failed (with why) and those only written there, each with its recipients,
// and sending them again, one or all, through the same sending as
// `trv07 resend`.
#include <chrono>
#include <filesystem>

#include "platform/mail/mail.h"
#include "platform/mail/mime.h"
#include "services/kept_notices.h"
#include "web/screen_context.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// A kept notice as the page names it: its path inside the outbox.
std::string notice_id(const std::string& outbox, const std::string& path) {
  return fs::path(path).lexically_relative(outbox).generic_string();
}

// The kept notices of the outbox; none when it was never made. An outbox
// path that is no folder is an error of the setting, shown as one.
bool kept(const std::string& outbox, std::vector<std::string>* paths, std::string* error) {
  mail::Status st = mail::ListKept(outbox, false, paths);
  if (!st.ok) *error = "Carpeta de salida (--outbox): " + st.message;
  return st.ok;
}

json recipients(const std::vector<std::string>& to) {
  json a = json::array();
  for (const auto& t : to) a.push_back(t);
  return a;
}

void on_list(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  if (!s.signed_in(req, res)) return;
  const std::string& outbox = s.run_settings().outbox;
  std::vector<std::string> paths;
  std::string error;
  if (!kept(outbox, &paths, &error)) return send_error(res, 500, error);
  json notices = json::array();
  for (const auto& p : paths) {
    mail::KeptMessage m;
    mail::Status st = mail::ReadKept(p, &m);
    const std::string id = notice_id(outbox, p);
    std::error_code ec;
    auto when = fs::last_write_time(p, ec);
    long long age =
        ec ? 0 : std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - when).count();
    notices.push_back({{"id", id},
                       {"failed", id.rfind(std::string(mail::kFailedFolder) + "/", 0) == 0},
                       {"to", recipients(m.envelope.to)},
                       {"reason", st.ok ? mail::decode_header_text(m.reason) : st.message},
                       {"age_seconds", age}});
  }
  send_json(res, {{"outbox", outbox}, {"notices", notices}, {"smtp", !s.run_settings().smtp_url.empty()}});
}

void on_resend(ScreenContext& s, const httplib::Request& req, httplib::Response& res) {
  auto who = s.may_change(req, res);
  if (!who) return;
  auto j = json_body(req, res);
  if (!j) return;
  std::string only;
  if (!text_field(*j, "id", &only)) return send_error(res, 400, "El aviso se nombra con un texto.");
  const RunSettings& rs = s.run_settings();
  std::vector<std::string> paths;
  std::string error;
  if (!kept(rs.outbox, &paths, &error)) return send_error(res, 500, error);
  if (!only.empty()) {
    std::vector<std::string> one;
    for (const auto& p : paths)
      if (notice_id(rs.outbox, p) == only) one.push_back(p);
    if (one.empty()) return send_error(res, 404, "El aviso " + only + " ya no está en la carpeta de salida.");
    paths = one;
  }
  mail::SmtpSettings smtp;
  smtp.url = rs.smtp_url;
  smtp.user = rs.smtp_user;
  std::unique_ptr<mail::Transport> transport;
  mail::Status st = mail::NewSmtpTransport(smtp, &transport);
  if (!st.ok) return send_error(res, 409, "Servidor de correo (--smtp-url): " + st.message);
  transport->set_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(120));
  json outcomes = json::array();
  int sent = 0;
  // Each notice's cheque is looked up first: one cancelled or reissued since
  // is kept aside, and so is one that cannot be checked.
  const services::NoticeCheck check = [&s](const mail::KeptMessage& m) {
    services::Verdict v;
    s.with_database([&](db::Database& database) { v = services::check_notice(database, m, false); });
    return v;
  };
  int unsent = services::resend_kept(paths, rs.outbox, *transport, check, [&](const services::ResendOutcome& o) {
    sent += o.sent;
    outcomes.push_back({{"id", notice_id(rs.outbox, o.path)},
                        {"to", recipients(o.to)},
                        {"sent", o.sent},
                        {"kept_aside", o.kept_aside},
                        {"message", o.error + (o.error.empty() || o.aftermath.empty() ? "" : "; ") + o.aftermath}});
  });
  s.log("resend of " + std::to_string(paths.size()) + " kept notices by " + who->user + ": " + std::to_string(sent) +
        " sent, " + std::to_string(unsent) + " unsent");
  send_json(res, {{"sent", sent}, {"unsent", unsent}, {"outcomes", outcomes}});
}

}  // namespace

void add_notice_routes(httplib::Server& server, ScreenContext& screen) {
  ScreenContext* s = &screen;
  server.Get("/api/notices", [s](const auto& req, auto& res) { on_list(*s, req, res); });
  server.Post("/api/notices/resend", [s](const auto& req, auto& res) { on_resend(*s, req, res); });
}

}  // namespace web
