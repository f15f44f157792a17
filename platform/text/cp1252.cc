/*
 * Converts text between Windows-1252 and UTF-8 and offers the small string operations that work on
 * Windows-1252 bytes. Both directions share the table kHigh and pass through code points:
 * code_point and put_utf8 lead out, decode_utf8 and byte_of lead back. Pure ASCII is the same in
 * both encodings and is copied unchanged. What Windows-1252 cannot hold is replaced by a near form
 * or "?", so converting from UTF-8 always gives a result.
 */
#include "platform/text/cp1252.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <uninorm.h>

namespace text {
namespace {

// Code points of bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// An undefined byte keeps its own value as code point, 0x81 giving U+0081, so that byte_of can
// restore it.
char32_t code_point(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80] ? kHigh[b - 0x80] : b;
  return b;
}

// Three bytes are enough, as no code point of Windows-1252 lies above 0xFFFF. The euro sign,
// 0x20AC, becomes E2 82 AC.
void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The inverse of code_point; -1 when no byte stands for the character.
int byte_of(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    // A code point of 0 has already returned above, so it cannot match a 0 that marks an undefined
    // byte.
    if (kHigh[i] == cp) return 0x80 + i;
    if (kHigh[i] == 0 && cp == static_cast<char32_t>(0x80 + i)) return 0x80 + i;
  }
  return -1;
}

}  // namespace

// Decodes the character that starts at i, which must lie inside s, and returns its length in
// bytes. On 0 the input is malformed there and *cp is left as it was.
size_t decode_utf8(std::string_view s, size_t i, char32_t* cp) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t c, least;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    // `least` is the smallest code point that needs this length; a smaller result means an
    // overlong form.
    c = b & 0x1F, len = 2, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    c = b & 0x0F, len = 3, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    c = b & 0x07, len = 4, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char n = static_cast<unsigned char>(s[i + k]);
    if ((n & 0xC0) != 0x80) return 0;
    c = (c << 6) | (n & 0x3F);
  }
  // An overlong form (C0 AF for "/", C0 80 for NUL), a surrogate or a code
  // point beyond Unicode is no UTF-8.
  if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  *cp = c;
  return len;
}

// The best Windows-1252 form of a character it cannot hold: what is left of
// its compatibility decomposition once the marks Windows-1252 lacks are
// dropped ("Ō" gives "O", "ﬁ" gives "fi"), else "?".
static std::string nearest(char32_t cp) {
  const uint32_t in[1] = {cp};
  uint32_t buf[18];
  size_t n = sizeof buf / sizeof buf[0];
  uint32_t* d = u32_normalize(UNINORM_NFKD, in, 1, buf, &n);
  std::string out;
  if (d) {
    for (size_t i = 0; i < n; ++i) {
      // Control characters are dropped, as are the parts without a byte of their own.
      const int b = d[i] < 0x20 ? -1 : byte_of(d[i]);
      if (b >= 0) out += static_cast<char>(b);
    }
    // u32_normalize returns `buf` when the result fits there, else memory of its own that must be
    // freed.
    if (d != buf) std::free(d);
  }
  return out.empty() ? "?" : out;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string to_utf8(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char c : s) put_utf8(out, code_point(static_cast<unsigned char>(c)));
  return out;
}

// `lossy` is only ever set, never cleared, so the caller initialises it and may gather the answer
// over several calls.
std::string from_utf8(std::string_view s, bool* lossy) {
  if (is_ascii(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t len = decode_utf8(s, i, &cp);
    int byte = len ? byte_of(cp) : -1;
    if (byte < 0) {
      out += len ? nearest(cp) : std::string("?");
      if (lossy) *lossy = true;
    } else {
      out += static_cast<char>(byte);
    }
    // After a malformed byte decoding resumes at the very next one, so each bad byte gives its own
    // "?".
    i += len ? len : 1;
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  char32_t cp;
  for (size_t i = 0, len; i < s.size(); i += len)
    if ((len = decode_utf8(s, i, &cp)) == 0) return false;
  return true;
}

// Makes text fit for one line: line ends, tabs, controls and malformed bytes become visible
// escapes, and other characters pass unchanged.
std::string printable_utf8(std::string_view s) {
  std::string out;
  char32_t cp;
  for (size_t i = 0, len; i < s.size(); i += len ? len : 1) {
    len = decode_utf8(s, i, &cp);
    if (len && cp == '\n')
      out += "\\n";
    else if (len && cp == '\r')
      out += "\\r";
    else if (len && cp == '\t')
      out += "\\t";
    else if (len == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      // A control, or a byte that is no UTF-8: shown by its bytes' values.
      for (size_t k = 0; k < (len ? len : 1); ++k) {
        char buf[8];
        // A control of two bytes shows both: U+0085 appears as \xC2\x85.
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(s[i + k]));
        out += buf;
      }
    } else {
      out.append(s.substr(i, len));
    }
  }
  return out;
}

char upper(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // The accented letters lie 32 above their capitals, E0 to C0. F7 is the division sign, which has
  // no capital.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A:
      return static_cast<char>(0x8A);  // š
    case 0x9C:
      return static_cast<char>(0x8C);  // œ
    case 0x9E:
      return static_cast<char>(0x8E);  // ž
    case 0xFF:
      return static_cast<char>(0x9F);  // ÿ
    default:
      return c;
  }
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// Strips spaces only, not tabs or line ends. The result points into the caller's text and must not
// outlive it.
std::string_view rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view ltrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

bool is_blank(std::string_view s) { return rtrim(s).empty(); }

bool all_digits(std::string_view s) {
  // 18 digits always fit a long long; 19 might not.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string join(const std::vector<std::string>& items) {
  std::string s;
  // The separator depends on what has been gathered so far, so empty items at the front leave no
  // comma.
  for (const auto& i : items) s += (s.empty() ? "" : ", ") + i;
  return s;
}

// Trailing blanks do not count, leading ones do: "AB" equals "AB  " but not " AB".
bool same(std::string_view a, std::string_view b) { return rtrim(a) == rtrim(b); }

bool same_upper(std::string_view a, std::string_view b) { return upper(rtrim(a)) == upper(rtrim(b)); }

}  // namespace text
