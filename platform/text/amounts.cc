/*
 * Rounds real amounts to whole units or cents and writes them out as figures. countable guards
 * each conversion to an integer, and the text functions build on the rounded integer, so sign and
 * digits come from the same value.
 */
#include "platform/text/amounts.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace text {
namespace {

// 10^15: below it an amount's cents fit a long long with room to add many.
constexpr double kCountable = 1e15;

std::string grouped(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: in "1234567" before the 2 and
    // before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

bool countable(double amount) { return std::isfinite(amount) && std::fabs(amount) < kCountable; }

long long round_whole(double amount) { return countable(amount) ? std::llround(amount) : 0; }

// The guard comes first because llround has no defined result for a value beyond long long.
long long round_cents(double amount) { return countable(amount) ? std::llround(amount * 100.0) : 0; }

bool same_cents(double a, double b) { return countable(a) && countable(b) && round_cents(a) == round_cents(b); }

std::string group_thousands(long long whole) {
  // Negated as unsigned, since the lowest long long has no positive counterpart.
  unsigned long long a =
      whole < 0 ? 0ULL - static_cast<unsigned long long>(whole) : static_cast<unsigned long long>(whole);
  const std::string out = grouped(std::to_string(a));
  return whole < 0 ? "-" + out : out;
}

std::string amount_text(double amount) {
  if (std::isnan(amount)) return "NaN";
  if (std::isinf(amount)) return amount < 0 ? "-Infinity" : "Infinity";
  if (!countable(amount)) {
    // The largest double has 309 digits, so 400 bytes hold any finite amount.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(amount));
    return (amount < 0 ? "-" : "") + grouped(buf) + ".00";
  }
  long long cents = round_cents(amount);
  unsigned long long a =
      cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
  char dec[8];
  std::snprintf(dec, sizeof dec, ".%02llu", a % 100);
  // The sign follows the cents, not the amount: -0.001 rounds to 0 cents and gives "0.00", while
  // -1234.5 gives "-1,234.50".
  return (cents < 0 ? "-" : "") + group_thousands(static_cast<long long>(a / 100)) + dec;
}

std::string stored_amount_text(double amount) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, amount);
  return std::string(buf, r.ptr);
}

std::string cheque_figure(double amount) {
  std::string f;
  if (countable(amount)) {
    const long long whole = round_whole(amount);
    f = std::string(whole < 0 ? "-$" : "$") + group_thousands(whole < 0 ? -whole : whole);
  }
  // $999,999,999,999 fills the 16 positions exactly; a negative figure loses one to its sign and
  // fits down to -$99,999,999,999.
  if (f.empty() || f.size() > kChequeFigure) return std::string(kChequeFigure, '#');
  return std::string(kChequeFigure - f.size(), ' ') + f;
}

// The figure is right-aligned, so its last position is a digit unless the whole field is "#".
bool fits_cheque(double amount) { return cheque_figure(amount)[kChequeFigure - 1] != '#'; }

}  // namespace text
