/*
 * Turns dates and times of day into text and back, and reads option texts as whole numbers. A date
 * is counted in days from kDay0 with the calendar types of <chrono>; the date reader checks the
 * shape first and the calendar second, so a text that names no real day never reaches the count.
 * The writers into a caller's buffer do the work, and the std::string forms wrap them.
 */
#include "platform/text/fields.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace text {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Day 0 of the day numbers: the day before 1 January 1801.
constexpr sys_days kDay0 = sys_days{year{1800} / 12 / 31};

// Reads "YYYY-MM-DD": exactly four, two and two digits.
bool read_iso(std::string_view iso, int& y, unsigned& m, unsigned& d) {
  // Only the first ten characters are read here; date_from_iso judges what follows them.
  if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-') return false;
  auto digits = [&](size_t from, size_t n, long& v) {
    v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (iso[i] < '0' || iso[i] > '9') return false;
      v = v * 10 + (iso[i] - '0');
    }
    return true;
  };
  long yy, mm, dd;
  if (!digits(0, 4, yy) || !digits(5, 2, mm) || !digits(8, 2, dd)) return false;
  y = static_cast<int>(yy);
  m = static_cast<unsigned>(mm);
  d = static_cast<unsigned>(dd);
  return true;
}

}  // namespace

int32_t whole_number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long n = 0;
  // Adding stops once n has passed INT32_MAX, so no length of text overflows it: "99999999999"
  // stops at 9999999999, which is then held at INT32_MAX.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (n <= INT32_MAX) n = n * 10 + (s[i] - '0');
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

Date date_from_ymd(int y, int m, int d) {
  // sys_days counts an impossible day onwards instead of refusing it: 30 February 2026 would come
  // out as 2 March.
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  return static_cast<Date>((sys_days{ymd} - kDay0).count());
}

bool valid_ymd(int y, int m, int d) {
  // Checked before the casts to unsigned, which would hide a negative value. From 1801 on, day
  // numbers start at 1 and never meet the 0 of no date.
  if (y < 1801 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok();
}

void ymd_from_date(Date date, int& y, int& m, int& d) {
  if (date <= 0) {
    y = m = d = 0;
    return;
  }
  const year_month_day ymd{kDay0 + days{date}};
  y = static_cast<int>(ymd.year());
  m = static_cast<int>(static_cast<unsigned>(ymd.month()));
  d = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

namespace {
// Writes v (0 <= v < 10^width) in exactly `width` digits, zeros in front.
void digits(char* out, int v, int width) {
  // Filled from the right: 5 in width 2 gives "05". No NUL is written; the callers place it.
  for (int i = width - 1; i >= 0; --i, v /= 10) out[i] = static_cast<char>('0' + v % 10);
}
}  // namespace

int date_to_iso(Date date, char* out) {
  out[0] = '\0';
  if (date <= 0) return 0;
  int y, m, d;
  ymd_from_date(date, y, m, d);
  if (y >= 0 && y <= 9999 && m >= 0 && m <= 99 && d >= 0 && d <= 99) {
    // The common case written digit by digit, as the format below writes it.
    digits(out, y, 4), out[4] = '-', digits(out + 5, m, 2), out[7] = '-', digits(out + 8, d, 2), out[10] = '\0';
    return 10;
  }
  const int n = std::snprintf(out, 16, "%04d-%02d-%02d", y, m, d);
  return n < 16 ? n : 15;  // cut as the buffer cuts it
}

std::string date_to_iso(Date date) {
  char buf[16];
  return std::string(buf, static_cast<size_t>(date_to_iso(date, buf)));
}

Date date_from_iso(std::string_view iso) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (!read_iso(iso, y, m, d) || !valid_ymd(y, static_cast<int>(m), static_cast<int>(d))) return 0;
  // What follows the separator is not read: "2026-01-01 x" gives the day, "2026-01-01x" gives 0.
  if (iso.size() > 10 && iso[10] != ' ' && iso[10] != 'T') return 0;
  return date_from_ymd(y, static_cast<int>(m), static_cast<int>(d));
}

bool iso_is_date(std::string_view iso) { return text::rtrim(iso).empty() || date_from_iso(text::rtrim(iso)) > 0; }

Time time_from_hms(int h, int m, int s, int hundredths) { return ((h * 60 + m) * 60 + s) * 100 + hundredths + 1; }

int time_to_text(Time t, char* out) {
  out[0] = '\0';
  if (t <= 0) return 0;
  // Takes off the one that keeps midnight apart from no time, then drops the hundredths: 4710901
  // gives 47109 seconds, 13:05:09.
  int c = (t - 1) / 100;
  if (c / 3600 <= 99) {
    digits(out, c / 3600, 2), out[2] = ':', digits(out + 3, (c / 60) % 60, 2), out[5] = ':';
    digits(out + 6, c % 60, 2), out[8] = '\0';
    return 8;
  }
  const int n = std::snprintf(out, 16, "%02d:%02d:%02d", c / 3600, (c / 60) % 60, c % 60);
  return n < 16 ? n : 15;  // cut as the buffer cuts it
}

std::string time_to_text(Time t) {
  char buf[16];
  return std::string(buf, static_cast<size_t>(time_to_text(t, buf)));
}

Time time_from_text(std::string_view hms) {
  int h = 0, m = 0, s = 0;
  std::string str(hms);
  // Hours and minutes are enough: "13:05" leaves s at 0, while "13" gives no time.
  if (std::sscanf(str.c_str(), "%d:%d:%d", &h, &m, &s) < 2) return 0;
  return time_from_hms(h, m, s);
}

Date today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return date_from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Time now_time() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return time_from_hms(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace text
