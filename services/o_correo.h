// The host's mail service O_CORREO: one payment notice per call, composed as
// a standard message (From the sender, To every valid address of the
// recipient text, the subject, a short Spanish text naming the company and
// the voucher that the attached page shows, the page image as a metafile and
// the same page as a PDF) and sent, or left as a draft in the outbox when
// automatic e-mail is off. What the page shows is learnt from the host's
// records of that page (the delivery journal), never from the subject.
// Every problem becomes one report line; nothing stops the next notice.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mail/mail.h"

namespace services {

// Makes the PDF of a page image: true with the file's bytes in `pdf_bytes`,
// or false with the reason (UTF-8) in `error`.
using PdfConverter = std::function<bool(const std::string& wmf_path, std::string& pdf_bytes, std::string& error)>;
// Takes one report line (UTF-8, no line end) for the host to show.
using MailReporter = std::function<void(const std::string& line_utf8)>;

// The system variable that holds the company's name for the notices' text.
inline constexpr const char* kVarNombreEmpresa = "GEN:NombreEmpresa";

// What the host's records say of the page a notice attaches (Windows-1252).
struct NoticePage {
  std::string voucher;  // the voucher number the page shows
  std::string order;    // the order it pays
  std::string company;  // the company's name; blank when the host has none
  // The cheque the page announces: its movement (blank when printed without
  // posting) and number. A notice kept in the outbox records them.
  std::string movement, cheque;
};
// Finds the page of an attachment (its path, Windows-1252): true when found.
using PageFinder = std::function<bool(const std::string& attachment_path, NoticePage* page)>;

struct MailCounts {
  int sent = 0;         // sent through SMTP: the notice has left
  int written = 0;      // written to the outbox, still to be sent (trv07 resend)
  int drafted = 0;      // left as drafts in the outbox, on purpose
  int failed = 0;       // not sent: no sender, no valid address, no attachment, transport failure
  int kept = 0;         // of the failed ones, kept in the outbox's failed/ folder to be sent again
  int without_pdf = 0;  // sent or drafted with the metafile only
};

class MailService {
 public:
  // `transport` carries the notices that are sent (SMTP, or an outbox);
  // `outbox` takes the notices left as drafts, and keeps those that the
  // transport failed to send in its failed/ folder. A notice that needs a
  // missing one fails with a report. `to_pdf` may be empty.
  MailService(std::unique_ptr<mail::Transport> transport, std::unique_ptr<mail::Transport> outbox, PdfConverter to_pdf,
              MailReporter report);

  // From now on the notices are written to the outbox instead of being sent
  // (a run that was stopped): they wait there for `trv07 resend`.
  void hold() { held_ = true; }
  // The notices share this deadline: once it has passed none is tried any
  // more, and each that is left is kept like a failed one.
  void set_deadline(std::chrono::steady_clock::time_point deadline);
  // How the notices learn the voucher and company of their page. Without
  // one (or when the page is not found) the text names neither.
  void set_page_finder(PageFinder finder) { find_page_ = std::move(finder); }

  // One notice. All texts are Windows-1252. `autoemail` 0 leaves the message
  // as a draft; any other value sends it. `proceso` (25 characters with its
  // blanks) goes into an X-Proceso header field; `flag` changes nothing.
  // `company` is the company's code: the text names the company by the name
  // the page finder gives.
  void O_CORREO(uint8_t autoemail, std::string_view company, std::string_view recipient, std::string_view sender,
                std::string_view subject, std::string_view attachment_path, std::string_view proceso, uint8_t flag);

  const MailCounts& counts() const { return counts_; }

 private:
  void notice(uint8_t autoemail, std::string_view company, std::string_view recipient, std::string_view sender,
              std::string_view subject, std::string_view attachment_path, std::string_view proceso);
  void say(const std::string& line_utf8) const;

  std::unique_ptr<mail::Transport> transport_, outbox_;
  PdfConverter to_pdf_;
  MailReporter report_;
  MailCounts counts_;
  PageFinder find_page_;
  bool pdf_reported_ = false;
  bool company_reported_ = false;
  bool held_ = false;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace services
