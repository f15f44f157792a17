// Amounts: the one place where an 8-byte real amount is rounded or written
// out as figures. Halfway values round away from zero everywhere.
#pragma once
#include <string>

namespace text {

// The amount rounded to whole units.
long long round_whole(double amount);
// The amount rounded to whole cents (hundredths).
long long round_cents(double amount);
// True when two amounts are equal to the cent.
bool same_cents(double a, double b);
// A whole number with its thousands separated by "," ("-1,234,567").
std::string group_thousands(long long whole);
// The amount with thousands separated and two decimals ("1,234,567.50").
std::string amount_text(double amount);

}  // namespace text
