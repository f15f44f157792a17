/*
 * Turns recipient texts into ASCII mailboxes and sets aside what cannot be read as one. The text
 * is cut into pieces; each is trimmed, tested for control characters and valid UTF-8, parsed by
 * GMime, given an IDNA domain and put through plausible_address(). The Windows-1252 entry points
 * convert on the way in and turn refused pieces back, while display names stay in UTF-8. Envelopes
 * are held to the same address test before a transport takes them.
 */
#include "platform/mail/address.h"

#include <gmime/gmime.h>
#include <idn2.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/mail/mail.h"
#include "platform/text/cp1252.h"

namespace mail {
namespace {

// Fixed ASCII ranges make the answer independent of the locale and refuse bytes from 0x80 up.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The characters of an atom (RFC 5322 atext).
bool is_atext(char c) {
  return is_alnum(c) || std::string_view("!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

bool dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char prev = 0;
  for (char c : s) {
    // A dot fails only after another dot, and other characters must be atext: "a.b" passes, "a..b"
    // stops at the second dot.
    if (c == '.' ? prev == '.' : !is_atext(c)) return false;
    prev = c;
  }
  return true;
}

bool domain_name(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  int labels = 0;
  size_t start = 0;
  // The equal case catches a trailing dot: in "a.com." the start reaches 6, the size, and the
  // empty label found there is refused. For "a.com" it reaches 6 against a size of 5 and the loop
  // ends.
  while (start <= s.size()) {
    size_t end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view label = s.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_alnum(c) && c != '-') return false;
    ++labels;
    start = end + 1;
  }
  // A single label such as "localhost" is not enough.
  return labels >= 2;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

bool plausible_address(std::string_view a) {
  if (a.size() > 254) return false;
  size_t at = a.find('@');
  if (at == std::string_view::npos || a.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  return local.size() <= 64 && dot_atom(local) && domain_name(domain);
}

namespace {

bool has_control(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The pieces of a list: split at "," and ";" that stand outside a quoted
// string, a comment or angle brackets, so that a display name such as
// "Pérez, Ana" stays whole. (GMime's own list parser stops at the first ";",
// which the host's lists use as their separator.)
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  int comment = 0;
  bool quoted = false, angle = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes or a comment a backslash takes the next character with it, so \" does not end
    // the string and \) does not close the comment.
    if ((quoted || comment) && c == '\\') {
      ++i;
    } else if (quoted) {
      quoted = c != '"';
    } else if (comment) {
      // Comments nest, so this is a depth, and separators count again only when it is back at 0.
      comment += c == '(' ? 1 : c == ')' ? -1 : 0;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      comment = 1;
    } else if (c == '<') {
      angle = true;
    } else if (c == '>') {
      angle = false;
    } else if ((c == ',' || c == ';') && !angle) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest after the last separator. An unclosed quote, comment or bracket hides later
  // separators, so all that follows stays in this one piece.
  out.push_back(text.substr(start));
  return out;
}

void count_warning(gint64, GMimeParserWarning, const gchar*, gpointer warnings) { ++*static_cast<int*>(warnings); }

// One piece (UTF-8, no control characters) read as exactly one mailbox.
bool read_mailbox(const std::string& piece, Mailbox* out) {
  static std::once_flag once;
  // GMime must be initialised before its parser is used, and this may be reached from several
  // threads.
  std::call_once(once, [] { g_mime_init(); });
  int warnings = 0;
  GMimeParserOptions* options = g_mime_parser_options_new();
  g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_STRICT);
  g_mime_parser_options_set_warning_callback(options, count_warning, &warnings);
  InternetAddressList* list = internet_address_list_parse(options, piece.c_str());
  bool ok = false;
  // One warning is enough to refuse the piece, so an address the parser merely tolerated does not
  // get through.
  if (list && warnings == 0 && internet_address_list_length(list) == 1) {
    InternetAddress* a = internet_address_list_get_address(list, 0);
    // A list entry can also be a group, which is not a single mailbox.
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* name = internet_address_get_name(a);
      const std::string addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      // The name is tested for control characters below although the piece already was: the parser
      // decodes encoded words, which can bring in new ones. From here *out may be changed even
      // when the result is false.
      out->name = name ? name : "";
      // The last "@" is the divider, since a quoted local part may contain one.
      const size_t at = addr.rfind('@');
      std::string domain;
      // The local part goes as written: without SMTPUTF8 it must be ASCII.
      if (at != std::string::npos && ascii(addr.substr(0, at)) && !has_control(out->name) &&
          idna_domain(addr.substr(at + 1), &domain)) {
        out->address = addr.substr(0, at + 1) + domain;
        ok = plausible_address(out->address);
      }
    }
  }
  if (list) g_object_unref(list);
  g_mime_parser_options_free(options);
  return ok;
}

}  // namespace

bool idna_domain(std::string_view utf8_domain, std::string* out) {
  if (ascii(utf8_domain)) {
    *out = std::string(utf8_domain);
    return true;
  }
  if (!text::valid_utf8(utf8_domain)) return false;
  char* converted = nullptr;
  // The view need not end in a null byte, which the C call requires.
  const std::string domain(utf8_domain);
  const int rc = idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc == IDN2_OK && converted) *out = converted;
  idn2_free(converted);
  return rc == IDN2_OK;
}

AddressList parse_addresses_utf8(std::string_view text) {
  AddressList list;
  std::vector<std::string> seen;  // lower-cased, for dropping repeats
  for (std::string_view piece : pieces(text)) {
    const size_t b = piece.find_first_not_of(" \t");
    const size_t e = piece.find_last_not_of(" \t");
    // An all-blank piece has no first character, and substr at npos would throw; it becomes empty
    // and is skipped below.
    piece = b == std::string_view::npos ? std::string_view() : piece.substr(b, e - b + 1);
    if (piece.empty()) continue;
    Mailbox m;
    if (has_control(piece) || !text::valid_utf8(piece) || !read_mailbox(std::string(piece), &m)) {
      list.invalid.emplace_back(piece);
      continue;
    }
    std::string key = lower(m.address);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    list.valid.push_back(std::move(m));
  }
  return list;
}

AddressList parse_addresses(std::string_view text) {
  AddressList list = parse_addresses_utf8(text::to_utf8(text));
  for (std::string& piece : list.invalid) piece = text::from_utf8(piece);
  return list;
}

bool parse_mailbox(std::string_view text, Mailbox* out) {
  AddressList list = parse_addresses(text);
  // Repeats are already dropped here, so the same address given twice still passes as one mailbox.
  if (list.valid.size() != 1 || !list.invalid.empty()) return false;
  *out = std::move(list.valid.front());
  return true;
}

std::string printable(std::string_view cp1252) {
  std::string shown;
  for (char c : cp1252) {
    // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass the test
    // for controls.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else if (c == '\t')
      shown += "\\t";
    else if (u < 0x20 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D) {
      // Controls, and the five bytes Windows-1252 leaves undefined (C1 controls in UTF-8).
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      shown += buf;
    } else {
      shown += c;
    }
  }
  // Converted last: the tests above look at Windows-1252 bytes, and in UTF-8 a byte such as 0x81
  // can be part of an ordinary letter.
  return text::to_utf8(shown);
}

Status check_envelope(const Envelope& envelope) {
  // The first fault found is the one returned. The refused address is shown through printable(),
  // as it may hold the very characters that got it refused.
  if (!plausible_address(envelope.from)) return Status::Error("remitente no v\u00e1lido: " + printable(envelope.from));
  if (envelope.to.empty()) return Status::Error("el mensaje no tiene destinatarios");
  for (const auto& a : envelope.to)
    if (!plausible_address(a)) return Status::Error("destinatario no v\u00e1lido: " + printable(a));
  return Status::OK();
}

}  // namespace mail
