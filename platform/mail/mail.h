// Mail for the host: addresses, the MIME message and the transports that
// carry it away. A transport is handed out by a factory; its implementation
// stays private to its .cc (smtp.cc over libcurl, outbox.cc into a folder).
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace mail {

// Outcome of a mail operation; `message` (UTF-8) says what went wrong.
using Status = platform::Status;

// Who a message goes from and to, apart from its headers. Every address has
// passed plausible_address() (address.h); transports check them again.
struct Envelope {
  std::string from;
  std::vector<std::string> to;
  // A draft is not sent: only an outbox takes it, into its drafts/ folder.
  bool draft = false;
  // A message that could not be sent: only an outbox takes it, into its
  // failed/ folder, with this reason (UTF-8) in an X-Motivo-No-Enviado field.
  std::string failure;
};

// The check every transport makes before it takes a message: a plausible
// sender and at least one recipient, each plausible; else why not.
Status check_envelope(const Envelope& envelope);

// What a transport does with a message it takes.
enum class Carrier {
  Smtp,    // sends it: the message has left
  Outbox,  // writes it into a folder: it is still to be sent
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual Carrier carrier() const = 0;
  // Hands over one composed message (`raw`, CRLF line ends) for the envelope.
  virtual Status send(const Envelope& envelope, const std::string& raw) = 0;
  // No send may go on past this moment (an overall deadline for many messages).
  virtual void set_deadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

struct SmtpSettings {
  // "smtp://host[:port]" (STARTTLS used when the server offers it) or
  // "smtps://host[:port]" (TLS from the start). No password in it.
  std::string url;
  // Login name; empty for none. The password is read only from the
  // environment variable TRV07_SMTP_PASSWORD, at each send, and never shown.
  std::string user;
  // Certificate authorities to trust instead of the system's; empty for the
  // system's own.
  std::string ca_file;
  long timeout_seconds = 120;
};

// The environment variable that holds the SMTP password.
inline constexpr const char* kSmtpPasswordVariable = "TRV07_SMTP_PASSWORD";

// An SMTP transport. Refuses a URL that is not smtp:// or smtps://, has no
// host, or carries a password.
Status NewSmtpTransport(const SmtpSettings& settings, std::unique_ptr<Transport>* result);

// An outbox: every message becomes one new .eml file in `dir` (UTF-8 path,
// created when missing), drafts in `dir`/drafts/ with an "X-Unsent: 1"
// header, which mail programs open as a message still to be sent. File
// names come from the time, the process and a counter, never from the
// message, and an existing file is never overwritten.
Status NewOutboxTransport(const std::string& dir, std::unique_ptr<Transport>* result);

// The folders of an outbox beside its own unsent messages.
inline constexpr const char* kDraftsFolder = "drafts";
inline constexpr const char* kFailedFolder = "failed";
inline constexpr const char* kSentFolder = "sent";

// Header fields whose name begins so are the program's own: a message kept
// in an outbox may carry them (what the host records of it), they stay with
// it while it is kept, and they are never sent by the program (a message
// handed over with them is written as given: the caller leaves them out of a
// draft, which a mail program would send whole).
inline constexpr const char* kOwnFieldPrefix = "X-TRV07-";

// A message kept in an outbox, read back to be sent again.
struct KeptMessage {
  std::string path;    // its .eml file
  Envelope envelope;   // From and To of its header
  std::string raw;     // the message as it goes on the wire: without X-Unsent, the reason and the own fields
  std::string reason;  // why it was not sent, when it failed before
  // The program's own fields (kOwnFieldPrefix), as their lines of the header
  // ("X-TRV07-...: value\r\n"), in their order; empty when it has none.
  std::string own_fields;
};
// The unfolded value of the first own field `name` of a kept message (blanks
// at its ends taken off) into *value; false when it has no such field.
bool own_field(const KeptMessage& message, std::string_view name, std::string* value);

// The .eml files still to be sent in outbox `dir`: those of failed/, then
// the outbox's own, then (with `drafts`) those of drafts/; each in name order.
// A run makes its outbox with the first notice it keeps, so an outbox that
// does not exist holds none (`*exists`, when asked, says which it was); a
// path that is no folder is refused by its name ("DIR is not a folder").
Status ListKept(const std::string& dir, bool drafts, std::vector<std::string>* paths, bool* exists = nullptr);
Status ReadKept(const std::string& path, KeptMessage* message);
// A kept message that has been sent goes to the outbox's sent/ folder, as it was sent.
Status MarkSent(const KeptMessage& message, const std::string& dir);
// A kept message that failed again keeps its place, with the new reason and
// its own fields;
// when that cannot be written it stays as it was, and the failure is the
// reason alone (the errno value its code): the caller names the message.
Status MarkFailed(const KeptMessage& message, const std::string& reason);

}  // namespace mail
