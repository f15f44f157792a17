// The cheque face's amount and date fields.
#include <gtest/gtest.h>

#include <limits>

#include "testing/run_fixture.h"

namespace {

using cheques_test::FaultyServices;
using cheques_test::RunFixture;

// Calls MONTO_FECHA directly, without processing a whole order, and compares the fields it leaves:
// the protected figure, the rounded amount, the two lines of words and the date. The members are
// built in declaration order and the later ones refer to the earlier: the double wraps the host's
// services, and the run is given both. The double records the amounts handed to MONTOLETRAS and
// answers with `words` once a test sets it, so a test can see whether words were asked for and
// choose where they break.
struct MontoFecha : ::testing::Test {
  testing_support::Host host;
  FaultyServices svc{host.services};
  RunFixture c{host, &svc};
  trv07::Run& run = *c.run;
  // The amount and date fields of an order whose net amount is `neto`, the
  // amounts handed to the words counted afresh.
  void monto_fecha(double neto) {
    c.entrada("OP-1");
    run.LOC.NETO = neto;
    svc.amounts.clear();
    run.MONTO_FECHA();
  }
};

// The 18 positions follow from the trimmed figure: "$1,234,567" has 10 characters, so 8 blanks are
// shared 4 and 4; "$12,345" has 7, so 11 blanks split 5 and 6. Blanks turn into "*" before the "$"
// turns into a blank, which is why one blank survives in front of the digits.
TEST_F(MontoFecha, AmountInFiguresIsProtectedByAsterisks) {
  const struct {
    double neto;
    const char* vlrnet;
    double redondeado;
  } casos[] = {
      {1234567, "**** 1,234,567****", 1234567},
      {1234567.4, "**** 1,234,567****", 1234567},
      {1234567.6, "**** 1,234,568****", 1234568},
      {1000, "****** 1,000******", 1000},
      {12345, "***** 12,345******", 12345},  // the odd blank goes to the right
      {0.5, "******** 1********", 1},        // halfway rounds away from zero
      {0, "******** 0********", 0},
  };
  for (const auto& k : casos) {
    monto_fecha(k.neto);
    EXPECT_EQ(std::string(run.VLRNET.view()), k.vlrnet) << k.neto;
    EXPECT_EQ(run.LOC.VALOR, k.redondeado) << k.neto;
    ASSERT_EQ(svc.amounts.size(), 1u);
    EXPECT_EQ(svc.amounts[0], k.redondeado) << "the words are those of the rounded amount";
    EXPECT_EQ(std::string(run.VLRNET.view()).find('$'), std::string::npos);
  }
}

TEST_F(MontoFecha, AFigureTheChequeCannotShowIsHashesWithoutWords) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double neto;
    const char* vlrnet;
    bool letras;
  } casos[] = {
      {999999999999.0, "* 999,999,999,999*", true},  // "$999,999,999,999" fills the 16 positions
      {999999999999.4, "* 999,999,999,999*", true},
      {999999999999.5, "*################*", false},
      {12345678901234.0, "*################*", false},
      {1e17, "*################*", false},
      {1e19, "*################*", false},
      {-1e19, "*################*", false},
      {nan, "*################*", false},
      {inf, "*################*", false},
      {-10, "*******- 10*******", true},  // the sign stands before the place of the "$"
      {-99999999999.0, "*- 99,999,999,999*", true},
      {-100000000000.0, "*################*", false},
  };
  for (const auto& k : casos) {
    monto_fecha(k.neto);
    EXPECT_EQ(std::string(run.VLRNET.view()), k.vlrnet) << k.neto;
    // No recorded amount means MONTOLETRAS was not called at all, rather than called and its
    // answer dropped.
    EXPECT_EQ(svc.amounts.size(), k.letras ? 1u : 0u) << k.neto;
    if (!k.letras) EXPECT_TRUE(run.LINMNT1.blank() && run.LINMNT2.blank()) << k.neto;
  }
}

// CORTE counts from 1 and includes the blank, so 73 letters and a blank break at 74 and the blank
// stays on the first line. Text of exactly 80 is not searched, hence 80 and not 40 for the first
// case. A blank at position 81 lies outside the search, so the break falls back to 51. Without a
// blank CORTE stays 0 and the second line alone takes text.
TEST_F(MontoFecha, WordsAreBrokenAtTheLastBlankWithinEightyCharacters) {
  const std::string a80 = std::string(39, 'A') + " " + std::string(40, 'B');  // 80, blank at 40
  const std::string exacto81 =
      std::string(50, 'A') + " " + std::string(29, 'B') + " C";                // word ends at 80, blank at 81
  const std::string de95 = std::string(73, 'A') + " " + std::string(21, 'B');  // 95, last blank at 74
  const std::string sin_blanco = std::string(100, 'X');
  const std::string largo = std::string(10, 'A') + " " + std::string(100, 'B');  // break 11, more than 80 after
  const struct {
    std::string letras;
    int corte;
    std::string linea1, linea2;
  } casos[] = {
      {a80, 80, a80, ""},
      {exacto81, 51, std::string(50, 'A') + " ", std::string(29, 'B') + " C"},
      {de95, 74, de95.substr(0, 74), de95.substr(74)},
      {sin_blanco, 0, "", std::string(80, 'X')},
      {largo, 11, largo.substr(0, 11), std::string(80, 'B')},
      {"CIEN PESOS M/CTE", 80, "CIEN PESOS M/CTE", ""},
  };
  for (const auto& k : casos) {
    svc.words = k.letras;
    // The amount itself is irrelevant here; it only has to fit the cheque, or the words would not
    // be requested.
    monto_fecha(100);
    EXPECT_EQ(run.CTL.CORTE, k.corte) << k.letras;
    EXPECT_EQ(run.CTL.LARGO, static_cast<int>(k.letras.size()));
    // The view shows the whole field of 100 characters, so the expected text is padded to that
    // width.
    EXPECT_EQ(std::string(run.LINMNT1.view()), k.linea1 + std::string(100 - k.linea1.size(), ' ')) << k.letras;
    EXPECT_EQ(std::string(run.LINMNT2.view()), k.linea2 + std::string(100 - k.linea2.size(), ' ')) << k.letras;
  }
}

// Three different dates make the result tell which row was read. The source is compared without
// its trailing blanks, so "CIG " counts as "CIG".
TEST_F(MontoFecha, DateComesFromTheRowOfTheEntrysKind) {
  run.CIG.FECHA = text::date_from_ymd(2024, 3, 5);
  run.CIGT.FECHA = text::date_from_ymd(2023, 12, 17);
  run.MBC.FECHA = text::date_from_ymd(2022, 10, 1);
  const struct {
    const char *fuente, *tipo, *dia, *mes, *ano;
  } casos[] = {
      {"CIG", "N", "5 ", "3 ", "2024"}, {"CIG ", "N", "5 ", "3 ", "2024"}, {"CIG", "G", "17", "12", "2023"},
      {"MBC", "N", "1 ", "10", "2022"}, {"XYZ", "N", "1 ", "10", "2022"},  // any source other than CIG reads the
                                                                           // movement
  };
  for (const auto& k : casos) {
    c.entrada("X", k.fuente, k.tipo);
    run.MONTO_FECHA();
    EXPECT_EQ(std::string(run.RPT.DIAPAG.view()), k.dia) << k.fuente << "/" << k.tipo;
    EXPECT_EQ(std::string(run.RPT.MESPAG.view()), k.mes) << k.fuente << "/" << k.tipo;
    EXPECT_EQ(std::string(run.RPT.ANOPAG.view()), k.ano) << k.fuente << "/" << k.tipo;
  }
}

TEST_F(MontoFecha, RealWordsOfTheRoundedAmountFitTheTwoLines) {
  run.CIG.FECHA = text::date_from_ymd(2024, 3, 5);
  monto_fecha(987654321987.4);
  const std::string w = host.services.MONTOLETRAS(987654321987);
  ASSERT_GT(w.size(), 80u);
  // str() drops the blank kept at the end of the first line, so one is put back before comparing
  // with the full text.
  EXPECT_EQ(run.LINMNT1.str() + " " + run.LINMNT2.str(), w);
  EXPECT_LE(run.LINMNT1.str().size(), 80u);
  EXPECT_EQ(run.LINMNT1.view()[static_cast<size_t>(run.CTL.CORTE) - 1], ' ');
}

}  // namespace
