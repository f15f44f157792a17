#include "platform/text/fields.h"

#include <cstdio>
#include <ctime>

namespace text {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
long days_from_civil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const long kDay1 = days_from_civil(1801, 1, 1) - 1;

}  // namespace

Date date_from_ymd(int y, int m, int d) {
  return static_cast<Date>(days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kDay1);
}

void ymd_from_date(Date date, int& y, int& m, int& d) {
  if (date <= 0) {
    y = m = d = 0;
    return;
  }
  civil_from_days(date + kDay1, y, m, d);
}

std::string date_to_iso(Date date) {
  if (date <= 0) return "";
  int y, m, d;
  ymd_from_date(date, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

Date date_from_iso(std::string_view iso) {
  int y = 0, m = 0, d = 0;
  std::string s(iso.substr(0, 10));
  if (std::sscanf(s.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return 0;
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1801) return 0;
  return date_from_ymd(y, m, d);
}

Time time_from_hms(int h, int m, int s, int hundredths) {
  return ((h * 60 + m) * 60 + s) * 100 + hundredths + 1;
}

std::string time_to_text(Time t) {
  if (t <= 0) return "";
  int c = (t - 1) / 100;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c / 3600, (c / 60) % 60, c % 60);
  return buf;
}

Time time_from_text(std::string_view hms) {
  int h = 0, m = 0, s = 0;
  std::string str(hms);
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
