// Windows-1252 text helpers: every text inside the procedure is single-byte
// Windows-1252; these are the only conversions to and from UTF-8 (used at the
// edges: database, terminal, mail) and the only upper-casing.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves
// undefined map to the C1 code points of the same value, so they round-trip.
std::string to_utf8(std::string_view cp1252);

// True when every byte is below 0x80: plain ASCII, the same bytes in
// Windows-1252 and in UTF-8.
bool is_ascii(std::string_view s);

// UTF-8 to Windows-1252. A character Windows-1252 cannot hold becomes its
// best Windows-1252 form (its letters without the accents Windows-1252 lacks:
// "Ōsaka" gives "Osaka"), or "?" when it has none; a byte that is not valid
// UTF-8 becomes "?". *lossy is then set to true.
std::string from_utf8(std::string_view utf8, bool* lossy = nullptr);

// Reads one character of UTF-8 at byte i: its length in bytes, with the code
// point in *cp; 0 when the bytes there are no UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t decode_utf8(std::string_view utf8, size_t i, char32_t* cp);
// True when the whole text is UTF-8 by that reading.
bool valid_utf8(std::string_view utf8);
// The text as it may be shown on a terminal or in a message: control
// characters and bytes that are no UTF-8 written as \n, \r, \t or \xNN.
std::string printable_utf8(std::string_view utf8);

// Upper case in Windows-1252: a-z, the accented small letters (á becomes Á),
// š, œ, ž and ÿ. ß and µ have no single-byte capital and stay as they are.
char upper(char c);
std::string upper(std::string_view s);

// The text without its trailing blanks.
std::string_view rtrim(std::string_view s);
// The text without its leading blanks.
std::string_view ltrim(std::string_view s);
// True when the text is empty or holds only blanks.
bool is_blank(std::string_view s);
// True when the text is 1 to 18 digits 0-9, nothing else: a whole number
// that a long long holds.
bool all_digits(std::string_view s);
// The items in one text, separated by ", " (as messages list names).
std::string join(const std::vector<std::string>& items);
// Equality ignoring trailing blanks, capitals and small letters distinct.
bool same(std::string_view a, std::string_view b);
// Equality upper-cased, trailing blanks ignored.
bool same_upper(std::string_view a, std::string_view b);

}  // namespace text
