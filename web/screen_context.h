// What the pages of the clerk's screen share with the server: who is signed
// in, the check of a request that changes anything, the right to issue
// cheques, the host database and the settings the runs are given. The
// register, alignment and notice pages add their routes through it.
#pragma once
#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/db/db.h"
#include "web/runs.h"
#include "web/sessions.h"

namespace web {

using json = nlohmann::json;

class ScreenContext {
 public:
  virtual ~ScreenContext() = default;
  // The signed-in user of a request, or nothing with a 401 already answered.
  virtual std::optional<Session> signed_in(const httplib::Request& req, httplib::Response& res) = 0;
  // A request that changes anything: signed in, from our own pages, with the
  // session's anti-forgery token, and from a user with the right to issue
  // cheques (TRV06); else nothing, with the refusal already answered.
  virtual std::optional<Session> may_change(const httplib::Request& req, httplib::Response& res) = 0;
  // Runs `f` on the host database, one request at a time.
  virtual void with_database(const std::function<void(db::Database&)>& f) = 0;
  // The settings every run is given (spool folder, outbox, mail server).
  virtual const RunSettings& run_settings() = 0;
  // One line of the server's log (never a password or a token).
  virtual void log(const std::string& line) = 0;
};

void send_json(httplib::Response& res, const json& j, int status = 200);
void send_error(httplib::Response& res, int status, const std::string& message);
// The request's JSON object, or nothing with a 400 already answered.
std::optional<json> json_body(const httplib::Request& req, httplib::Response& res);
// A text field of a JSON object: "" when absent; false when it is there but
// not a text.
bool text_field(const json& j, const char* name, std::string* value);

// The cheque register: pending cheques, the register, reissue, void, cancel.
void add_register_routes(httplib::Server& server, ScreenContext& screen);
// Printer offsets and the alignment test page.
void add_alignment_routes(httplib::Server& server, ScreenContext& screen);
// The e-mail notices kept in the outbox, and sending them again.
void add_notice_routes(httplib::Server& server, ScreenContext& screen);

}  // namespace web
