// Composition of a MIME message: headers with the subject encoded as
// RFC 2047 words when it is not plain ASCII, a UTF-8 text body and base64
// attachments. Texts come in as Windows-1252 and go out as UTF-8.
#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mail/address.h"
#include "platform/mail/mail.h"

namespace mail {

struct Attachment {
  std::string filename;      // Windows-1252, the name the receiver sees
  std::string content_type;  // "image/wmf", "application/pdf", ...
  std::string data;          // the file's bytes
};

struct Message {
  Mailbox from;             // one address, with or without a display name
  std::vector<Mailbox> to;  // one or more
  std::string subject;      // Windows-1252
  std::string body;         // Windows-1252, lines ended by "\n"
  std::vector<Attachment> attachments;
  // Further header fields, e.g. {"X-Proceso", "TRV06"}: a name of letters,
  // digits and hyphens, a value of printable ASCII.
  std::vector<std::pair<std::string, std::string>> extra_headers;
  bool draft = false;    // adds "X-Unsent: 1"
  std::time_t date = 0;  // 0: now
};

// The message as it goes on the wire, CRLF line ends; a display name that
// is not plain ASCII goes as RFC 2047 words. Refuses (and writes nothing to
// *raw) addresses that are not plausible, display names with control
// characters and header fields that could break the header.
Status compose(const Message& message, std::string* raw);

// The value of a header field whose name and ": " take `used` characters of
// the first line: the text itself when it is printable ASCII and fits on the
// line, otherwise UTF-8 base64 encoded-words of at most 75 characters each,
// one per line, no line longer than 76. Control characters become blanks.
std::string encode_header_text(std::string_view cp1252, size_t used);
// A display name as the phrase before "<address>" (RFC 5322): as it is when
// it is made of atoms, a quoted string when it is other printable ASCII,
// otherwise (or when it holds "=?") UTF-8 base64 encoded-words, folded as
// encode_header_text does.
std::string encode_display_name(std::string_view utf8, size_t used);
// The text of a header field's value for a person to read (UTF-8): its
// UTF-8 base64 encoded-words decoded, the folding and the blanks between two
// encoded-words taken out; anything else left as it is.
std::string decode_header_text(std::string_view value);

// "Thu, 05 Mar 2024 14:03:07 -0500" in local time.
std::string rfc5322_date(std::time_t t);

std::string base64(std::string_view bytes, size_t line_length = 76);

// Quoted-printable (RFC 2045) of text whose lines end in "\n"; lines of the
// result end in CRLF and are at most 76 characters long.
std::string quoted_printable(std::string_view text);

}  // namespace mail
