// The SMTP transport over libcurl. One connection per message: the notices
// of a run are few and go out while the user waits, so nothing is kept open.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/mail/mail.h"
#include "platform/text/cp1252.h"

namespace mail {
namespace {

// A read position over a text it only borrows: in send() it points at the caller's `raw`, which
// must stay alive and unchanged until curl_easy_perform returns.
struct Upload {
  const std::string* data;
  size_t pos = 0;
};

// libcurl calls this until it returns 0, which ends the message. The clamp keeps `pos` from
// passing the end, so the subtraction can't wrap round. With 20000 bytes and a buffer of 16384,
// the calls return 16384, 3616 and 0.
size_t read_upload(char* buffer, size_t size, size_t nitems, void* userdata) {
  auto* up = static_cast<Upload*>(userdata);
  size_t n = std::min(size * nitems, up->data->size() - up->pos);
  std::memcpy(buffer, up->data->data() + up->pos, n);
  up->pos += n;
  return n;
}

// Decides in send() whether a login may go ahead without TLS. An IPv6 host comes out of libcurl's
// URL parser in its brackets, hence the form "[::1]".
bool loopback_host(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1";
}

// Filled by parse_url. `has_password` notes only that the URL carries one, which is enough to
// refuse it; the password itself is not copied.
struct ParsedUrl {
  std::string scheme, host, port;  // port as given, or the scheme's own
  bool has_password = false;
};

// Reads the address with libcurl's own parser, as the transfer will. Each part is a string that
// libcurl allocates and curl_free must release; `part` goes back to null after each one so that no
// freed pointer is freed again. On an error *out may be partly filled. The errors don't repeat the
// URL, since it may hold a password.
Status parse_url(const std::string& url, ParsedUrl* out) {
  CURLU* u = curl_url();
  if (!u) return Status::Error("sin memoria para leer la direcci\u00f3n SMTP");
  Status st;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    st = Status::Error("la direcci\u00f3n SMTP no es v\u00e1lida (se espera smtp://servidor[:puerto] o smtps://...)");
  } else {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) out->scheme = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) out->host = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) out->port = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_PASSWORD, &part, 0) == CURLUE_OK) out->has_password = true;
    curl_free(part);
    if (out->scheme != "smtp" && out->scheme != "smtps")
      st = Status::Error("la direcci\u00f3n SMTP debe empezar por smtp:// o smtps://");
    else if (out->host.empty())
      st = Status::Error("la direcci\u00f3n SMTP no indica el servidor");
    else if (out->has_password)
      st = Status::Error(std::string("la direcci\u00f3n SMTP no puede llevar la contrase\u00f1a; use la variable ") +
                         kSmtpPasswordVariable);
  }
  curl_url_cleanup(u);
  return st;
}

// `settings_.url` is what libcurl connects to, while `url_` decides the TLS level and words the
// errors. Both must describe the same server, so build them from one address as NewSmtpTransport
// does.
class SmtpTransport : public Transport {
 public:
  SmtpTransport(SmtpSettings settings, ParsedUrl url) : settings_(std::move(settings)), url_(std::move(url)) {}

  Carrier carrier() const override { return Carrier::Smtp; }
  void set_deadline(std::chrono::steady_clock::time_point deadline) override { deadline_ = deadline; }

  // The refusals come before any libcurl object exists, so they can simply return. Once `curl` and
  // `rcpt` are made there is a single way down to their release; a return added in between would
  // have to free both.
  Status send(const Envelope& envelope, const std::string& raw) override {
    const std::string who = text::join(envelope.to);
    if (envelope.draft) return Status::Error("un borrador no se env\u00eda por SMTP (" + who + ")");
    if (Status st = check_envelope(envelope); !st.ok) return st;

    // Each message gets its own time, never beyond the overall deadline.
    long timeout_ms = settings_.timeout_seconds * 1000;
    // With a timeout of 60 s and 12.5 s left, the message gets 12500 ms. Nothing left has to be
    // refused here, because libcurl takes a timeout of 0 as no limit.
    if (deadline_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return Status::Error("no se envi\u00f3 a " + who + ": se agot\u00f3 el plazo para enviar los avisos");
      timeout_ms = std::min<long>(timeout_ms, static_cast<long>(left.count()));
    }

    CURL* curl = curl_easy_init();
    if (!curl) return Status::Error("no se pudo iniciar libcurl (" + who + ")");
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* rcpt = nullptr;
    // curl_slist_append copies the text, so the temporary may go; the first call, on a null list,
    // creates it.
    for (const auto& a : envelope.to) rcpt = curl_slist_append(rcpt, ("<" + a + ">").c_str());
    const std::string from = "<" + envelope.from + ">";
    Upload upload{&raw};

    // libcurl copies the string options, but keeps only pointers to `error`, `rcpt` and `upload`,
    // which must therefore outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(30000L, timeout_ms));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // Makes libcurl send a message, with its text drawn from read_upload, instead of only asking
    // the server about the recipient.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    if (!settings_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());

    // The password is taken from the environment for this message only.
    std::string password;
    if (const char* p = std::getenv(kSmtpPasswordVariable)) password = p;
    const bool login = !settings_.user.empty();
    if (login) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    // STARTTLS whenever the server offers it; a login to a server beyond this
    // machine is never made in the clear.
    long tls = CURLUSESSL_TRY;
    // TRY carries on in the clear when the server has no STARTTLS; ALL makes the transfer fail
    // instead. An smtps URL has TLS from the first byte, so it needs neither.
    if (url_.scheme == "smtp" && login && !loopback_host(url_.host)) tls = CURLUSESSL_ALL;
    curl_easy_setopt(curl, CURLOPT_USE_SSL, tls);

    CURLcode rc = curl_easy_perform(curl);
    long reply = 0;
    // Has to be asked before the handle is cleaned up; it stays 0 when no server answered.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    std::fill(password.begin(), password.end(), '\0');
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);

    if (rc == CURLE_OK) return Status::OK();
    // The buffer holds the detailed cause when libcurl wrote one; otherwise the general text for
    // the code serves.
    std::string why = error[0] ? error : curl_easy_strerror(rc);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    // The server's own words may be in it: keep the report line one line of ASCII.
    for (char& c : why)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    // The port too: a server that listens elsewhere is the usual cause.
    std::string msg = "no se pudo enviar a " + who + " por " + url_.scheme + "://" + url_.host +
                      (url_.port.empty() ? "" : ":" + url_.port) + ": " + why;
    if (reply != 0) msg += " (respuesta " + std::to_string(reply) + ")";
    return Status::Error(msg);
  }

 private:
  SmtpSettings settings_;
  ParsedUrl url_;
  // Empty until set_deadline is called; then one point in time shared by the sends that follow, so
  // each gets what the earlier ones left.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace

// The global start of libcurl runs once per process, even with several threads here; its result is
// kept, so after a failure later calls report it too. *result is set only on success.
Status NewSmtpTransport(const SmtpSettings& settings, std::unique_ptr<Transport>* result) {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return Status::Error(std::string("no se pudo iniciar libcurl: ") + curl_easy_strerror(init));
  ParsedUrl url;
  Status st = parse_url(settings.url, &url);
  if (!st.ok) return st;
  *result = std::make_unique<SmtpTransport>(settings, url);
  return Status::OK();
}

}  // namespace mail
