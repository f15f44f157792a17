// Field forms of the working data and of table rows.
//   Fixed<N>: a text of exactly N bytes, padded with blanks.
//   Cstr<N>:  a text held in N bytes and ended by a NUL: at most N-1 characters.
// Storing a longer text cuts it at the capacity; comparisons ignore trailing
// blanks. Both are plain byte arrays, so records made of them have the exact
// byte layout the host expects (no padding between char arrays).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text/cp1252.h"

namespace text {

template <size_t N>
struct Fixed {
  static constexpr size_t capacity = N;
  char b[N];

  Fixed() { clear(); }
  Fixed(std::string_view s) { set(s); }  // NOLINT: assignment from text is the point
  Fixed& operator=(std::string_view s) {
    set(s);
    return *this;
  }
  Fixed& operator=(const char* s) { return *this = std::string_view(s); }
  Fixed& operator=(const std::string& s) { return *this = std::string_view(s); }
  template <size_t M>
  Fixed& operator=(const Fixed<M>& o) {
    return *this = o.view();
  }

  void set(std::string_view s) {
    size_t n = s.size() < N ? s.size() : N;
    if (n) std::memcpy(b, s.data(), n);
    std::memset(b + n, ' ', N - n);
  }
  void clear() { std::memset(b, ' ', N); }
  // All N bytes, with their blanks.
  std::string_view view() const { return std::string_view(b, N); }
  // The text without trailing blanks.
  std::string_view clip() const { return rtrim(view()); }
  std::string str() const { return std::string(clip()); }
  bool blank() const { return clip().empty(); }
  bool operator==(std::string_view s) const { return same(view(), s); }
};

template <size_t N>
struct Cstr {
  static_assert(N >= 1);
  static constexpr size_t capacity = N - 1;
  char b[N];

  Cstr() { clear(); }
  Cstr(std::string_view s) { set(s); }  // NOLINT: assignment from text is the point
  Cstr& operator=(std::string_view s) {
    set(s);
    return *this;
  }
  Cstr& operator=(const char* s) { return *this = std::string_view(s); }
  Cstr& operator=(const std::string& s) { return *this = std::string_view(s); }
  template <size_t M>
  Cstr& operator=(const Cstr<M>& o) {
    return *this = o.view();
  }
  template <size_t M>
  Cstr& operator=(const Fixed<M>& o) {
    return *this = o.view();
  }

  void set(std::string_view s) {
    // A text never holds a NUL: it ends the text.
    size_t z = s.find('\0');
    if (z != std::string_view::npos) s = s.substr(0, z);
    size_t n = s.size() < N - 1 ? s.size() : N - 1;
    if (n) std::memcpy(b, s.data(), n);
    std::memset(b + n, 0, N - n);
  }
  void clear() { std::memset(b, 0, N); }
  // The stored text, up to the NUL, trailing blanks included.
  std::string_view view() const { return std::string_view(b, ::strnlen(b, N)); }
  std::string_view clip() const { return rtrim(view()); }
  std::string str() const { return std::string(clip()); }
  bool blank() const { return clip().empty(); }
  bool operator==(std::string_view s) const { return same(view(), s); }
};

template <size_t N, size_t M>
bool operator==(const Fixed<N>& a, const Fixed<M>& b) {
  return same(a.view(), b.view());
}
template <size_t N, size_t M>
bool operator==(const Cstr<N>& a, const Cstr<M>& b) {
  return same(a.view(), b.view());
}

// A system variable's text read as a whole number, the one reading of an
// option text: leading blanks and a sign, then the digits up to the first
// other character ("1", " 2", "3 días" give 1, 2, 3); no digits give 0; a
// number beyond 32 bits is held at the nearest end.
int32_t whole_number(std::string_view text);

// A date is a day number: day 1 is 1 January 1801; 0 means no date.
using Date = int32_t;
// A time is a time of day in hundredths of a second, plus one: 1 is midnight;
// 0 means no time.
using Time = int32_t;

// The day number of a calendar day (valid_ymd must hold).
Date date_from_ymd(int y, int m, int d);
// True when year, month and day name a day of the calendar from 1801 on.
bool valid_ymd(int y, int m, int d);
void ymd_from_date(Date date, int& y, int& m, int& d);
// "YYYY-MM-DD", or "" for no date.
std::string date_to_iso(Date date);
// The same into `out` (room for 16): its length, 0 for no date.
int date_to_iso(Date date, char* out);
// Reads "YYYY-MM-DD" (a time may follow after a blank or "T"); "" or a text
// that is no day of the calendar (2026-02-30, month 13, "garbage") gives 0.
Date date_from_iso(std::string_view iso);
// True when the text is empty (no date) or a day of the calendar.
bool iso_is_date(std::string_view iso);
Time time_from_hms(int h, int m, int s, int hundredths = 0);
// "HH:MM:SS", or "" for no time.
std::string time_to_text(Time t);
// The same into `out` (room for 16): its length, 0 for no time.
int time_to_text(Time t, char* out);
Time time_from_text(std::string_view hms);
Date today();
Time now_time();

// A date followed by a time, as 8 bytes (the ledger's modification stamps).
struct DateTime {
  Date date = 0;
  Time time = 0;
};
static_assert(sizeof(DateTime) == 8);

}  // namespace text
