/*
 * Spells a whole number in Spanish by cutting it into groups of six digits, each worded by
 * below_million(), which in turn words its thousands and units through below_thousand(). All of
 * them append to one string through add(), from the highest group down, so the order of calls is
 * the order of the words. The flag `short_one` travels down with each number to choose UN or UNO
 * by what follows it. Currency and suffix come last.
 */
#include "services/montoletras.h"

#include "platform/text/cp1252.h"

namespace services {
namespace {

// Indexed by the number itself: up to 29 each is a single word, from 30 on they are built from
// tens and units. Accented letters are Windows-1252 bytes.
const char* const kUpToTwentyNine[30] = {
    "CERO",         "UNO",         "DOS",           "TRES",        "CUATRO",       "CINCO",
    "SEIS",         "SIETE",       "OCHO",          "NUEVE",       "DIEZ",         "ONCE",
    "DOCE",         "TRECE",       "CATORCE",       "QUINCE",      "DIECIS\xC9IS", "DIECISIETE",
    "DIECIOCHO",    "DIECINUEVE",  "VEINTE",        "VEINTIUNO",   "VEINTID\xD3S", "VEINTITR\xC9S",
    "VEINTICUATRO", "VEINTICINCO", "VEINTIS\xC9IS", "VEINTISIETE", "VEINTIOCHO",   "VEINTINUEVE"};
// The first three entries are never read, since below_thousand() takes anything under 30 from the
// table above.
const char* const kTens[10] = {"",          "",        "",        "TREINTA", "CUARENTA",
                               "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA", "NOVENTA"};
const char* const kHundreds[10] = {"",           "CIENTO",      "DOSCIENTOS",  "TRESCIENTOS", "CUATROCIENTOS",
                                   "QUINIENTOS", "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};

// Names of the powers of a million, singular and plural.
struct Scale {
  const char* one;
  const char* many;
};
// Indexed by the group's power of a million. Four entries are enough: the largest magnitude, about
// 9.2 million million million, has 9 in group 3. Entry 0 only holds the place of the units group,
// which takes no name.
const Scale kScales[] = {{"", ""}, {"MILL\xD3N", "MILLONES"}, {"BILL\xD3N", "BILLONES"}, {"TRILL\xD3N", "TRILLONES"}};

// The blank goes before a word and only when something precedes it, which keeps the line free of
// leading, double and trailing blanks.
void add(std::string& out, std::string_view word) {
  if (!out.empty()) out += ' ';
  out += word;
}

// 1 to 999. `short_one`: the number stands before MIL, MILLÓN or the currency
// name, where UNO is shortened to UN (VEINTIUNO to VEINTIÚN).
void below_thousand(unsigned n, bool short_one, std::string& out) {
  unsigned h = n / 100, rest = n % 100;
  // Exactly 100 is CIEN, also before MIL or MILLONES; with anything after it the table gives
  // CIENTO, as in 101, "CIENTO UN".
  if (h == 1 && rest == 0) {
    add(out, "CIEN");
    return;
  }
  if (h > 0) add(out, kHundreds[h]);
  if (rest == 0) return;
  if (rest < 30) {
    if (short_one && rest == 1)
      add(out, "UN");
    else if (short_one && rest == 21)
      add(out, "VEINTI\xDAN");
    else
      add(out, kUpToTwentyNine[rest]);
    return;
  }
  add(out, kTens[rest / 10]);
  unsigned u = rest % 10;
  if (u == 0) return;
  // Appended directly with its own blank; add() then puts the one after it: 31 gives "TREINTA Y
  // UN" or "TREINTA Y UNO".
  out += " Y";
  add(out, short_one && u == 1 ? "UN" : kUpToTwentyNine[u]);
}

// 1 to 999,999.
void below_million(unsigned n, bool short_one, std::string& out) {
  unsigned thousands = n / 1000, units = n % 1000;
  // One thousand is plain MIL, without UN before it.
  if (thousands == 1) {
    add(out, "MIL");
  } else if (thousands > 1) {
    // MIL always follows here, so the short form is used whatever the caller asked: 21,000 is
    // "VEINTIÚN MIL" even without a currency.
    below_thousand(thousands, true, out);
    add(out, "MIL");
  }
  if (units > 0) below_thousand(units, short_one, out);
}

}  // namespace

std::string montoletras(long long amount, std::string_view currency_plural, std::string_view currency_singular,
                        std::string_view suffix) {
  // Trimmed first, so that words made only of blanks count as empty in the tests below.
  currency_plural = text::rtrim(text::ltrim(currency_plural));
  currency_singular = text::rtrim(text::ltrim(currency_singular));
  suffix = text::rtrim(text::ltrim(suffix));
  const bool currency = !currency_plural.empty();

  std::string out;
  if (amount < 0) out = "MENOS";
  // The magnitude as unsigned, so that the smallest long long has one too.
  unsigned long long v =
      amount < 0 ? 0ULL - static_cast<unsigned long long>(amount) : static_cast<unsigned long long>(amount);

  if (v == 0) {
    add(out, "CERO");
  } else {
    // Groups of six digits from the highest power of a million down.
    unsigned groups[4] = {};
    int top = 0;
    // The lowest group comes first: 1,234,567 gives groups[0] = 234567 and groups[1] = 1, with top
    // = 2.
    for (unsigned long long rest = v; rest > 0; rest /= 1000000ULL) groups[top++] = rest % 1000000ULL;
    for (int g = top - 1; g >= 0; --g) {
      unsigned n = groups[g];
      // An empty group loses its name too: 1,000,000,000,001 is "UN BILLÓN UN", with no MILLONES
      // between.
      if (n == 0) continue;
      if (g == 0) {
        // The units stand right before the currency name, if there is one; without it 21 stays
        // VEINTIUNO, even when a suffix follows.
        below_million(n, currency, out);
      } else if (n == 1) {
        add(out, "UN");
        add(out, kScales[g].one);
      } else {
        below_million(n, true, out);
        add(out, kScales[g].many);
      }
    }
  }

  if (currency) {
    // "UN MILLÓN DE PESOS": DE after a whole number of millions.
    if (v >= 1000000ULL && v % 1000000ULL == 0) add(out, "DE");
    // The magnitude decides, so -1 takes the singular as well; a blank singular falls back on the
    // plural.
    add(out, v == 1 && !currency_singular.empty() ? currency_singular : currency_plural);
  }
  if (!suffix.empty()) add(out, suffix);
  return out;
}

}  // namespace services
