/*
 * Checks the Spanish wording of amounts in three ways: a table of exact texts, calls with other or
 * blank currency words, and a sweep that tests only the shape of the line. The table and the sweep
 * use the default currency words and suffix, so a change to those defaults breaks them even if the
 * numbers are still right. Expected texts are Windows-1252 bytes, with the accented capitals as
 * hex escapes.
 */
#include "services/montoletras.h"

#include <gtest/gtest.h>

#include <climits>

using services::montoletras;

// The amounts sit where the wording changes: the single words up to 29, the "Y" from 31, CIEN
// against CIENTO, MIL without UN, and DE after whole millions. Those from 1,000,000,000 up also
// show that a group of millions may have thousands of its own: 1,001,000,000 is group 1001, "MIL
// UN MILLONES". A new rule of wording needs a row on each side of its boundary.
TEST(Montoletras, WordsOfAmounts) {
  const struct {
    long long amount;
    const char* words;
  } cases[] = {
      {0, "CERO PESOS M/CTE"},
      {1, "UN PESO M/CTE"},
      {2, "DOS PESOS M/CTE"},
      {15, "QUINCE PESOS M/CTE"},
      {16, "DIECIS\xC9IS PESOS M/CTE"},
      {19, "DIECINUEVE PESOS M/CTE"},
      {20, "VEINTE PESOS M/CTE"},
      {21, "VEINTI\xDAN PESOS M/CTE"},
      {22, "VEINTID\xD3S PESOS M/CTE"},
      {23, "VEINTITR\xC9S PESOS M/CTE"},
      {26, "VEINTIS\xC9IS PESOS M/CTE"},
      {29, "VEINTINUEVE PESOS M/CTE"},
      {30, "TREINTA PESOS M/CTE"},
      {31, "TREINTA Y UN PESOS M/CTE"},
      {99, "NOVENTA Y NUEVE PESOS M/CTE"},
      {100, "CIEN PESOS M/CTE"},
      {101, "CIENTO UN PESOS M/CTE"},
      {116, "CIENTO DIECIS\xC9IS PESOS M/CTE"},
      {121, "CIENTO VEINTI\xDAN PESOS M/CTE"},
      {200, "DOSCIENTOS PESOS M/CTE"},
      {500, "QUINIENTOS PESOS M/CTE"},
      {555, "QUINIENTOS CINCUENTA Y CINCO PESOS M/CTE"},
      {700, "SETECIENTOS PESOS M/CTE"},
      {900, "NOVECIENTOS PESOS M/CTE"},
      {999, "NOVECIENTOS NOVENTA Y NUEVE PESOS M/CTE"},
      {1000, "MIL PESOS M/CTE"},
      {1001, "MIL UN PESOS M/CTE"},
      {1100, "MIL CIEN PESOS M/CTE"},
      {2000, "DOS MIL PESOS M/CTE"},
      {21000, "VEINTI\xDAN MIL PESOS M/CTE"},
      {21021, "VEINTI\xDAN MIL VEINTI\xDAN PESOS M/CTE"},
      {31000, "TREINTA Y UN MIL PESOS M/CTE"},
      {100000, "CIEN MIL PESOS M/CTE"},
      {101000, "CIENTO UN MIL PESOS M/CTE"},
      {999999, "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS M/CTE"},
      {1000000, "UN MILL\xD3N DE PESOS M/CTE"},
      {1000001, "UN MILL\xD3N UN PESOS M/CTE"},
      {1001000, "UN MILL\xD3N MIL PESOS M/CTE"},
      {1234567, "UN MILL\xD3N DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS M/CTE"},
      {2000000, "DOS MILLONES DE PESOS M/CTE"},
      {2100000, "DOS MILLONES CIEN MIL PESOS M/CTE"},
      {21000000, "VEINTI\xDAN MILLONES DE PESOS M/CTE"},
      {31000000, "TREINTA Y UN MILLONES DE PESOS M/CTE"},
      {100000000, "CIEN MILLONES DE PESOS M/CTE"},
      {101000000, "CIENTO UN MILLONES DE PESOS M/CTE"},
      {1000000000, "MIL MILLONES DE PESOS M/CTE"},
      {1001000000, "MIL UN MILLONES DE PESOS M/CTE"},
      {1000000001, "MIL MILLONES UN PESOS M/CTE"},
      {21000000000, "VEINTI\xDAN MIL MILLONES DE PESOS M/CTE"},
      {999999999999,
       "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE MILLONES "
       "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS M/CTE"},
      {1000000000000, "UN BILL\xD3N DE PESOS M/CTE"},
      {-1, "MENOS UN PESO M/CTE"},
      {-21000, "MENOS VEINTI\xDAN MIL PESOS M/CTE"},
      {-2000000, "MENOS DOS MILLONES DE PESOS M/CTE"},
  };
  for (const auto& c : cases) {
    // The amount is printed because all rows share this one line, and the failing one could not be
    // told otherwise.
    EXPECT_EQ(montoletras(c.amount), c.words) << "amount " << c.amount;
  }
}

TEST(Montoletras, CurrencyWordsAndSuffix) {
  // The singular is taken for exactly one, and the suffix is not tied to the currency.
  EXPECT_EQ(montoletras(1, "DOLARES", "DOLAR", "USD"), "UN DOLAR USD");
  // DE comes before whatever currency name is given, and an empty suffix leaves no blank at the
  // end.
  EXPECT_EQ(montoletras(3000000, "DOLARES", "DOLAR", ""), "TRES MILLONES DE DOLARES");
  // Words padded with blanks, as fixed-length fields hold them, must give the same line as trimmed
  // ones.
  EXPECT_EQ(montoletras(21, "PESOS  ", "PESO  ", "M/CTE   "), "VEINTI\xDAN PESOS M/CTE");
  // Without a currency name the number keeps its full form and no DE.
  EXPECT_EQ(montoletras(21, "", "", ""), "VEINTIUNO");
  // UN stays short here although 21 above does not: it stands before MILLÓN, whether or not a
  // currency follows.
  EXPECT_EQ(montoletras(1000000, "", "", ""), "UN MILL\xD3N");
}

TEST(Montoletras, EveryAmountIsOneCleanLine) {
  // Wide sweep: no double or trailing blanks, no lone UNO before a scale or the
  // currency, and the extremes of the type do not break the function.
  for (long long n = 0; n < 2000000; n += 997) {
    std::string w = montoletras(n);
    ASSERT_EQ(w.find("  "), std::string::npos) << n << ": " << w;
    ASSERT_NE(w.back(), ' ') << n;
    // The blank after UNO matters: with the default currency some word always follows the number,
    // so a UNO before a blank is one that should have been shortened.
    ASSERT_EQ(w.find("UNO "), std::string::npos) << n << ": " << w;
    // The suffix has five letters, so its last occurrence must start five before the end: nothing
    // follows it.
    ASSERT_EQ(w.rfind("M/CTE"), w.size() - 5) << n;
  }
  // The magnitude of LLONG_MIN is one more than LLONG_MAX and fits only an unsigned type; its
  // highest group is 9. Searching backwards from position 0 makes this a test of how the text
  // begins.
  EXPECT_EQ(montoletras(LLONG_MIN).rfind("MENOS NUEVE TRILLONES", 0), 0u);
  EXPECT_FALSE(montoletras(LLONG_MAX).empty());
}
