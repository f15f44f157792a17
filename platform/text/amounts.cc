#include "platform/text/amounts.h"

#include <cmath>
#include <cstdio>

namespace text {

long long round_whole(double amount) { return std::llround(amount); }

long long round_cents(double amount) { return std::llround(amount * 100.0); }

bool same_cents(double a, double b) { return round_cents(a) == round_cents(b); }

std::string group_thousands(long long whole) {
  unsigned long long a = whole < 0 ? 0ULL - static_cast<unsigned long long>(whole) : static_cast<unsigned long long>(whole);
  std::string digits = std::to_string(a);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return whole < 0 ? "-" + out : out;
}

std::string amount_text(double amount) {
  long long cents = round_cents(amount);
  unsigned long long a = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
  char dec[8];
  std::snprintf(dec, sizeof dec, ".%02llu", a % 100);
  return (cents < 0 ? "-" : "") + group_thousands(static_cast<long long>(a / 100)) + dec;
}

}  // namespace text
