// Amounts: the one place where an 8-byte real amount is rounded or written
// out as figures. Halfway values round away from zero everywhere. No
// conversion here overflows: an amount that is not a number, or too large
// for whole cents, is said so, never turned into another figure.
#pragma once
#include <cstddef>
#include <string>

namespace text {

// True when the amount is a number whose cents a long long holds exactly
// (less than 10^15 in size): round_whole and round_cents then give it.
bool countable(double amount);
// The amount rounded to whole units; 0 when it is not countable.
long long round_whole(double amount);
// The amount rounded to whole cents (hundredths); 0 when it is not countable.
long long round_cents(double amount);
// True when two amounts are countable and equal to the cent.
bool same_cents(double a, double b);
// A whole number with its thousands separated by "," ("-1,234,567").
std::string group_thousands(long long whole);
// The amount with thousands separated and two decimals ("1,234,567.50");
// beyond countable amounts the whole units as they are, or "NaN", "Infinity".
std::string amount_text(double amount);
// The amount as it is stored: the shortest text that reads back as the same
// number ("1000.4", "1e+17", "nan", "inf").
std::string stored_amount_text(double amount);

// Positions of the cheque's figure: "$" and the amount, right-aligned.
constexpr size_t kChequeFigure = 16;
// The cheque's figure of an amount rounded to whole units, right-aligned in
// its 16 positions: a "-" before the "$" of a negative amount, the "$"
// directly before the first digit, thousands separated ("    $1,234,567",
// "            -$10"); 16 "#" when the amount is not a number or its figure
// needs more positions (above $999,999,999,999).
std::string cheque_figure(double amount);
// True when the cheque can show the amount: its figure fits (no "#").
bool fits_cheque(double amount);

}  // namespace text
