#include "platform/mail/mime.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>

#include "platform/mail/address.h"
#include "platform/text/cp1252.h"

namespace mail {
namespace {

constexpr const char* kCrlf = "\r\n";

bool printable_ascii(std::string_view s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Per-thread source of the unique parts of Message-IDs and boundaries.
std::string random_hex(int digits) {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string s;
  uint64_t bits = gen();
  for (int i = 0; i < digits; ++i) {
    if (i == 16) bits = gen();
    s += hex[bits & 15];
    bits >>= 4;
  }
  return s;
}

std::atomic<unsigned> message_counter{0};

std::string message_id(std::time_t t, std::string_view from) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  std::string domain(from.substr(from.find('@') + 1));
  return "<" + std::string(stamp) + "." + std::to_string(::getpid()) + "." + std::to_string(++message_counter) + "." +
         random_hex(12) + "@" + domain + ">";
}

// "name=value" for a MIME parameter: a quoted string when the text is plain
// ASCII, otherwise the RFC 2231 form name*=UTF-8''%XX...
std::string mime_parameter(std::string_view name, std::string_view cp1252) {
  std::string v;
  for (char c : cp1252) v += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '_' : c;
  if (printable_ascii(v) && v.find_first_of("\"\\") == std::string::npos) return std::string(name) + "=\"" + v + "\"";
  std::string utf8 = text::to_utf8(v), out = std::string(name) + "*=UTF-8''";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool header_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// "type/subtype" of token characters.
bool media_type(std::string_view s) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    if (!token && i != slash) return false;
  }
  return s.find('/', slash + 1) == std::string_view::npos;
}

// One mailbox of an address field, beginning at column `used`.
std::string mailbox_text(const Mailbox& m, size_t used) {
  if (m.name.empty()) return m.address;
  return encode_display_name(m.name, used) + " <" + m.address + ">";
}

// "To: a@b.co, Tesorería <c@d.co>", folded before a mailbox that would pass 78 columns.
std::string address_field(std::string_view name, const std::vector<Mailbox>& mailboxes) {
  std::string out = std::string(name) + ":";
  size_t column = out.size();
  for (size_t i = 0; i < mailboxes.size(); ++i) {
    const std::string comma = i + 1 < mailboxes.size() ? "," : "";
    std::string item = mailbox_text(mailboxes[i], column + 1) + comma;
    if (i > 0 && column + 1 + item.size() > 78) {
      out += kCrlf;
      column = 0;
      item = mailbox_text(mailboxes[i], 1) + comma;
    }
    out += " " + item;
    const size_t fold = item.rfind('\n');
    column = fold == std::string::npos ? column + 1 + item.size() : item.size() - fold - 1;
  }
  return out + kCrlf;
}

// A display name free of line ends and other controls.
bool clean_name(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return text::valid_utf8(s);
}

}  // namespace

std::string base64(std::string_view bytes, size_t line_length) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  auto put = [&](char c) {
    if (line_length && column == line_length) {
      out += kCrlf;
      column = 0;
    }
    out += c;
    ++column;
  };
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    put(abc[n >> 18]);
    put(abc[(n >> 12) & 63]);
    put(abc[(n >> 6) & 63]);
    put(abc[n & 63]);
  }
  if (i < bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
    put(abc[n >> 18]);
    put(abc[(n >> 12) & 63]);
    put(i + 1 < bytes.size() ? abc[(n >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

std::string quoted_printable(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (last && line.empty()) break;
    size_t column = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      bool at_end = i + 1 == line.size();
      // A "From " at the start of a line is encoded so that mbox readers do not mangle it.
      bool from_line = i == 0 && line.substr(0, 5) == "From ";
      std::string piece;
      if ((c >= 33 && c <= 126 && c != '=' && !from_line) || ((c == ' ' || c == '\t') && !at_end)) {
        piece = static_cast<char>(c);
      } else {
        piece = {'=', hex[c >> 4], hex[c & 15]};
      }
      if (column + piece.size() > 75) {
        out += "=";
        out += kCrlf;
        column = 0;
      }
      out += piece;
      column += piece.size();
    }
    out += kCrlf;
    start = end + 1;
  }
  return out;
}

namespace {

// Base64 to bytes; false on a character outside the alphabet.
bool unbase64(std::string_view in, std::string* out) {
  static const std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    if (c == '=') break;
    size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out->push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

}  // namespace

std::string decode_header_text(std::string_view value) {
  std::string out, blanks;
  bool after_word = false;
  size_t pos = 0;
  while (pos < value.size()) {
    const char c = value[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (c == ' ' || c == '\t') blanks += c;
      ++pos;
      continue;
    }
    if (value.compare(pos, 10, "=?UTF-8?B?") == 0 || value.compare(pos, 10, "=?utf-8?b?") == 0) {
      size_t end = value.find("?=", pos + 10);
      std::string bytes;
      if (end != std::string_view::npos && unbase64(value.substr(pos + 10, end - pos - 10), &bytes)) {
        if (!after_word) out += blanks;
        blanks.clear();
        out += bytes;
        after_word = true;
        pos = end + 2;
        continue;
      }
    }
    out += blanks;
    blanks.clear();
    size_t next = value.find_first_of(" \t\r\n", pos);
    if (next == std::string_view::npos) next = value.size();
    out += value.substr(pos, next - pos);
    after_word = false;
    pos = next;
  }
  return out;
}

namespace {

// UTF-8 base64 encoded-words of at most 75 characters each, one per line,
// no line longer than 76; the first begins at column `used`.
std::string encoded_words(const std::string& utf8, size_t used) {
  // Each word "=?UTF-8?B?" + base64 + "?=" holds whole characters only.
  const size_t overhead = 12;  // =?UTF-8?B? and ?=
  std::string out;
  size_t room = used < 76 ? 76 - used : 0;  // characters left on the current line
  size_t pos = 0;
  bool first = true;
  while (pos < utf8.size()) {
    size_t word = std::min<size_t>(75, room);
    size_t max_bytes = word >= overhead + 4 ? (word - overhead) / 4 * 3 : 0;
    if (max_bytes < 4) {  // no room for a word on the first line: start on the next
      out += std::string(kCrlf) + " ";
      room = 75;
      continue;
    }
    size_t n = std::min(max_bytes, utf8.size() - pos);
    // Back off to the start of a character.
    while (pos + n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[pos + n]) & 0xC0) == 0x80) --n;
    if (!first) out += std::string(kCrlf) + " ";
    out += "=?UTF-8?B?" + base64(std::string_view(utf8).substr(pos, n), 0) + "?=";
    pos += n;
    room = 75;  // a folded line begins with one blank
    first = false;
  }
  return out;
}

}  // namespace

std::string encode_header_text(std::string_view cp1252, size_t used) {
  std::string clean(cp1252);
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (printable_ascii(clean) && clean.find("=?") == std::string::npos && used + clean.size() <= 78) return clean;
  return encoded_words(text::to_utf8(clean), used);
}

std::string encode_display_name(std::string_view utf8, size_t used) {
  const std::string name(utf8);
  // A long name is folded as encoded words: no line grows past its limit.
  // A name that looks like encoded words goes as words too: readers decode
  // such words even inside a quoted string.
  if (!printable_ascii(name) || name.size() > 60 || name.find("=?") != std::string::npos)
    return encoded_words(name, used);
  bool atoms = name.front() != ' ' && name.back() != ' ' && name.find("  ") == std::string::npos;
  for (char c : name)
    atoms = atoms && (c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos);
  if (atoms) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string rfc5322_date(std::time_t t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm;
  localtime_r(&t, &tm);
  long offset = tm.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60, offset % 60);
  return buf;
}

Status compose(const Message& m, std::string* raw) {
  if (!plausible_address(m.from.address) || !clean_name(m.from.name))
    return Status::Error("remitente no v\u00e1lido: " + printable(m.from.address));
  if (m.to.empty()) return Status::Error("el mensaje no tiene destinatarios");
  for (const auto& a : m.to)
    if (!plausible_address(a.address) || !clean_name(a.name))
      return Status::Error("destinatario no v\u00e1lido: " + printable(a.address));
  for (const auto& [name, value] : m.extra_headers)
    if (!header_name(name) || !printable_ascii(value) || value.size() > 900)
      return Status::Error("campo de encabezado no v\u00e1lido: " + printable(name));
  for (const auto& a : m.attachments)
    if (!media_type(a.content_type))
      return Status::Error("tipo de adjunto no v\u00e1lido: " + printable(a.content_type));

  const std::time_t t = m.date ? m.date : std::time(nullptr);
  std::string out;
  out += "Date: " + rfc5322_date(t) + kCrlf;
  out += address_field("From", {m.from});
  out += address_field("To", m.to);
  out += "Subject: " + encode_header_text(m.subject, 9) + kCrlf;
  out += "Message-ID: " + message_id(t, m.from.address) + kCrlf;
  out += "MIME-Version: 1.0";
  out += kCrlf;
  if (m.draft) out += std::string("X-Unsent: 1") + kCrlf;
  for (const auto& [name, value] : m.extra_headers) out += name + ": " + value + kCrlf;

  const std::string text_headers = std::string("Content-Type: text/plain; charset=UTF-8") + kCrlf +
                                   "Content-Transfer-Encoding: quoted-printable" + kCrlf;
  const std::string body = quoted_printable(text::to_utf8(m.body));
  if (m.attachments.empty()) {
    out += text_headers + kCrlf + body;
  } else {
    // "=_" never occurs in base64 or quoted-printable text, so the boundary cannot either.
    const std::string boundary = "=_trv07_" + random_hex(24);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrlf + kCrlf;
    // The line end before a boundary belongs to the boundary: the one after
    // the text keeps the text's own last line end.
    out += "--" + boundary + kCrlf + text_headers + kCrlf + body + kCrlf;
    for (const auto& a : m.attachments) {
      out += "--" + boundary + kCrlf;
      out += "Content-Type: " + a.content_type + ";" + kCrlf + " " + mime_parameter("name", a.filename) + kCrlf;
      out += std::string("Content-Transfer-Encoding: base64") + kCrlf;
      out += std::string("Content-Disposition: attachment;") + kCrlf + " " + mime_parameter("filename", a.filename) +
             kCrlf + kCrlf;
      out += base64(a.data) + kCrlf;
    }
    out += "--" + boundary + "--" + kCrlf;
  }
  *raw = std::move(out);
  return Status::OK();
}

}  // namespace mail
