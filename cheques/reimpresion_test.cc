// Reprint of cheques already issued, from their bank movements.
#include <gtest/gtest.h>

#include <regex>

#include "testing/run_fixture.h"

namespace {

using cheques_test::FaultyServices;
using cheques_test::RunFixture;

// Each test stores movements with movimiento, builds a RunFixture on the same host, names the
// entry with entrada and calls REIMPRIMIR_MOVIMIENTO directly; one case goes through PROCESAR_LOTE
// instead. The outcome is then read from three places: the pages caught in paginas, the stored MBC
// row, and the messages and stops kept by host.ui. The stored row matters as much as the page,
// since the printed mark is written before the lines are read and has to be put back when no page
// comes out.
struct Reimpresion : ::testing::Test {
  testing_support::Host host;
  // Built from host.services, so it has to stay declared after host: members are initialised in
  // the order of their declaration.
  FaultyServices svc{host.services};
  int movimientos_ = 0;
  void SetUp() override {
    cheques_test::standard_site(host);
    host.bank("07", "Banco Siete");
  }
  // Stores one MBC row and its MBCD lines. The supplier id is stored unchecked, so a test can name
  // one that does not exist. A non-empty otro also sets OTRO_BENEF to "1", which turns the payee
  // line from the supplier's name to this one.
  void movimiento(const std::string& cns, const std::string& proveedor, const std::string& impreso, int lineas,
                  const std::string& n_cbte = "1234", const std::string& otro = "") {
    host::MBC_t m;
    m.CNSMBC = cns;
    m.BANCO = "07";
    m.CTA_BCO = "260-98765-1";
    // One cheque number per movement of the account: 7409, 7410, ...
    m.N_CHEQUE = std::to_string(7409 + movimientos_++);
    m.IDTERCERO = proveedor;
    m.FECHA = text::date_from_ymd(2024, 11, 28);
    m.VALOR = 640000;
    m.IMPRESO = impreso;
    m.N_CBTE = n_cbte;
    if (!otro.empty()) {
      m.OTRO_BENEF = "1";
      m.BENEFICIARIO = otro;
    }
    host.put(host::defs::MBC, m);
    // A company longer than the row buffer holds would be cut by writing the
    // whole row back.
    host.database->execute("UPDATE MBC SET COMPANIA = '" + kLarga + "' WHERE CNSMBC = '" + cns + "'", {});
    for (int i = lineas; i >= 1; --i) {  // stored out of order: the statement orders them
      host::MBCD_t d;
      d.CNSMBC = cns;
      d.ITEM = i;
      // The fixed part is 16 characters long and the item number comes after it, so the cut to 16
      // drops the number and all rows show the same account. The order of the rows is therefore
      // told by VALOR and TIPO: item 3 has 30 and "D", item 4 has 40 and "C".
      d.CUENTA = "2205050000000000" + std::to_string(i);
      d.VALOR = i * 10;
      d.TIPO = i % 2 ? "D" : "C";
      host.put(host::defs::MBCD, d);
    }
  }
  // Tells whether the whole row was written back: the 25 characters of COMPANIA would then come
  // back shortened. A write of the IMPRESO column alone leaves them whole and gives false.
  bool reescrito(const std::string& cns) {
    return host.query_text("SELECT COMPANIA FROM MBC WHERE CNSMBC = '" + cns + "'") != kLarga;
  }
  const std::string kLarga = std::string(25, 'C');
};

TEST_F(Reimpresion, MovementIsReprintedAndMarkedWithItsFirstTwentyLines) {
  movimiento("MB-1", "P1", "0", 25);
  RunFixture c(host, &svc);
  c.entrada("MB-1", "MBC");
  // With one entry taken up out of two, the progress text checked below ends in 50.
  c.run->CTL.SELECCION = 2;
  c.run->REIMPRIMIR_MOVIMIENTO();
  ASSERT_EQ(c.paginas.size(), 1u);
  const auto& p = c.paginas[0];
  EXPECT_EQ(p.n_cbte, "00001234");
  EXPECT_EQ(p.n_cheque, "7409");
  EXPECT_EQ(p.cta_bco, "260-98765-1");
  EXPECT_EQ(p.bco_descripcion, "Banco Siete");
  // The literal is split after \xED because the next letter, a, is itself a hexadecimal digit and
  // would be read as part of the escape.
  EXPECT_EQ(p.razonsocial,
            "*** Papeler\xED"
            "a Andina **********");
  EXPECT_EQ(p.dsc_tercero,
            "Papeler\xED"
            "a Andina");
  // The line starts as account, " - " and the bank's description; TIPO_CUENTA_PRO then completes
  // it with the kind of account.
  EXPECT_EQ(p.cuenta_pro, "0451 - BANCO UNO - CUENTA CORRIENTE");
  EXPECT_EQ(p.vlrnet, "***** 640,000*****");
  EXPECT_EQ(p.diapag + p.mespag + p.anopag,
            "2811"
            "2024");
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(p.cuentas[n - 1], "2205050000000000") << n;  // 16 characters of the account
    EXPECT_EQ(p.valores_filas[n - 1], n * 10) << "rows in item order";
    EXPECT_EQ(p.tipos[n - 1], n % 2 ? "D" : "C");
    EXPECT_EQ(p.descripciones[n - 1], "") << "reprinted rows have no description";
  }
  EXPECT_TRUE(p.cuentas[20].empty()) << "lines 21 to 25 are read, not shown";
  // Reading goes on past row 20 without filling anything, so the counter ends at the number of
  // lines, 25, and not at the number of rows shown.
  EXPECT_EQ(c.run->CTL.FILA_MOV, 25);
  EXPECT_EQ(c.run->LOC.FILTRADO.str(), "SELECT * FROM MBCD  WHERE MBCD.CNSMBC = 'MB-1' ORDER BY MBCD.CNSMBC,MBCD.ITEM");
  EXPECT_EQ(host.query_text("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'MB-1'"), "1");
  EXPECT_FALSE(reescrito("MB-1")) << "only the mark is written: the rest of the row stays as stored";
  EXPECT_EQ(host.ui.state.upper, "Generando Cheques 50");
  EXPECT_TRUE(c.run->QUEEMAIL.empty());
  EXPECT_TRUE(host.errors().empty());
}

// A stored mark of "1" makes marcado false, so neither the write of the mark nor its putting back
// is reached. Without lines the rows are blank because LINEAS_MOVIMIENTO clears them before it
// reads.
TEST_F(Reimpresion, MovementAlreadyMarkedIsNotWrittenAgainAndOneWithoutLinesPrintsBlankRows) {
  movimiento("MB-1", "P1", "1", 0);
  RunFixture c(host, &svc);
  c.entrada("MB-1", "MBC");
  c.run->REIMPRIMIR_MOVIMIENTO();
  ASSERT_EQ(c.paginas.size(), 1u);
  EXPECT_FALSE(reescrito("MB-1"));
  for (const auto& cuenta : c.paginas[0].cuentas) EXPECT_EQ(cuenta, "");
}

TEST_F(Reimpresion, VoucherNumberIsPrintedInEightDigits) {
  // "00000042" is first stripped to "42" and then filled up again with six zeros; "123456789" has
  // nine digits and is kept whole; "12A" is returned as stored at its first character that is no
  // digit.
  const struct {
    const char *guardado, *impreso;
  } casos[] = {{"1234", "00001234"}, {"00000042", "00000042"}, {"123456789", "123456789"}, {"12A", "12A"}, {"", ""}};
  int n = 0;
  for (const auto& k : casos) {
    const std::string cns = "MB-" + std::to_string(++n);
    movimiento(cns, "P1", "1", 0, k.guardado);
    RunFixture c(host, &svc);
    c.entrada(cns, "MBC");
    c.run->REIMPRIMIR_MOVIMIENTO();
    ASSERT_EQ(c.paginas.size(), 1u);
    EXPECT_EQ(c.paginas[0].n_cbte, k.impreso) << k.guardado;
  }
}

TEST_F(Reimpresion, PayeeAndSupplierAccountLines) {
  // P3 has no account, so its account line stays blank although it has a bank and a type. P4's
  // type X adds no kind of account. P5's bank 99 is not found, so the description between the two
  // dashes is empty.
  host.supplier("P3", "Sin Cuenta", "", "", "01", "D");
  host.supplier("P4", "Tipo Raro", "", "12-34", "01", "X");
  host.supplier("P5", "Sin Banco", "", "12-34", "99", "S");
  const struct {
    const char *proveedor, *otro, *razonsocial, *beneficiario, *cuenta_pro;
  } casos[] = {
      {"P1", "Jorge P\xE9rez (apoderado)", "*** Jorge P\xE9rez (apoderado) **********", "Jorge P\xE9rez (apoderado)",
       "0451 - BANCO UNO - CUENTA CORRIENTE"},
      {"P3", "", "*** Sin Cuenta **********", "", ""},
      {"P4", "", "*** Tipo Raro **********", "", "12-34 - Banco Uno"},
      {"P5", "", "*** Sin Banco **********", "", "12-34 - - CUENTA DE AHORRO"},
  };
  int n = 0;
  for (const auto& k : casos) {
    const std::string cns = "MB-" + std::to_string(++n);
    movimiento(cns, k.proveedor, "1", 0, "1", k.otro);
    RunFixture c(host, &svc);
    c.entrada(cns, "MBC");
    c.run->REIMPRIMIR_MOVIMIENTO();
    ASSERT_EQ(c.paginas.size(), 1u);
    EXPECT_EQ(c.paginas[0].razonsocial, k.razonsocial) << k.proveedor;
    EXPECT_EQ(c.paginas[0].beneficiario, k.beneficiario) << k.proveedor;
    EXPECT_EQ(c.paginas[0].cuenta_pro, k.cuenta_pro) << k.proveedor;
    // DSC_TERCERO is taken from the supplier before the payee is chosen, so another payee does not
    // change it.
    EXPECT_NE(c.paginas[0].dsc_tercero, "") << "the supplier's name stays the supplier's";
  }
}

TEST_F(Reimpresion, MissingMovementIsPassedOverAndMissingSupplierIsToldToTheUser) {
  movimiento("MB-1", "NADIE", "0", 2);
  RunFixture c(host, &svc);
  c.entrada("MB-404", "MBC");
  c.run->REIMPRIMIR_MOVIMIENTO();
  // The missing movement returns before AVANCE_ENTRADA, so it is not counted. The missing supplier
  // below is found out after that step, and its entry counts as processed.
  EXPECT_EQ(c.run->CTL.PROCESADOS, 0);
  EXPECT_TRUE(host.ui.messages.empty());

  c.entrada("MB-1", "MBC");
  c.run->REIMPRIMIR_MOVIMIENTO();
  EXPECT_EQ(c.run->CTL.PROCESADOS, 1);
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_EQ(host.ui.messages[0].text, "TERCERO NO ENCONTRADO");
  EXPECT_EQ(host.ui.messages[0].caption, "Imprimir");
  EXPECT_EQ(host.ui.messages[0].icon, ui::Icon::Information);
  EXPECT_TRUE(c.paginas.empty());
  EXPECT_FALSE(reescrito("MB-1"));
  EXPECT_EQ(host.query_text("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'MB-1'"), "0") << "the movement is not marked";
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(Reimpresion, FailingStatementIsTheStopMessage) {
  movimiento("MB-1", "P1", "0", 2);
  movimiento("MB-2", "P1", "0", 2);
  // This text takes the place of the formatted value, so the statement reads 'MB-1' ORDER ORDER BY
  // and the database refuses it. It does so for MB-2 as well, because the literal does not depend
  // on the movement asked for.
  svc.literal = "'MB-1' ORDER";
  {
    // The user lets the run go on: the page is printed without lines.
    RunFixture c(host, &svc);
    c.entrada("MB-1", "MBC");
    c.run->REIMPRIMIR_MOVIMIENTO();
    ASSERT_EQ(host.ui.stops.size(), 1u);
    EXPECT_TRUE(std::regex_match(host.ui.stops[0], std::regex(R"(-?\d+ \S.*)")))
        << "the driver's code, a blank, its message: " << host.ui.stops[0];
    EXPECT_NE(host.ui.stops[0].find("syntax error"), std::string::npos) << host.ui.stops[0];
    ASSERT_EQ(c.paginas.size(), 1u);
    EXPECT_EQ(c.paginas[0].cuentas[0], "");
    EXPECT_FALSE(c.run->TERMINAR);
  }
  {
    // The user ends the program: no page, the movement keeps its mark, and
    // the batch takes no more entries.
    host.ui.go_on_after_stop = false;
    host.G.GLO.QGCIG.clear();
    // MB-2 is selected first, so it is the entry that meets the failing statement; MB-1 stays
    // behind it to show that the batch has ended.
    host.select("MB-2", "MBC");
    host.select("MB-1", "MBC");
    RunFixture c(host, &svc);
    c.run->PROCESAR_LOTE();
    // The stops add up over both blocks: one from the run that went on and one from this batch.
    EXPECT_EQ(host.ui.stops.size(), 2u);
    EXPECT_TRUE(c.run->TERMINAR);
    EXPECT_TRUE(c.paginas.empty());
    EXPECT_EQ(c.run->CTL.PROCESADOS, 1) << "MB-1 is not taken up";
    // The mark was already written as "1" when the statement failed; "0" is the old value put
    // back.
    EXPECT_EQ(host.query_text("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'MB-2'"), "0");
  }
}

TEST_F(Reimpresion, WhatAnotherProgramChangedInTheMovementWhileItsPageWasMadeStays) {
  // A clerk cancels the cheque, or gives it a new number, between the fetch
  // of the movement and the writes of its printed mark: the change stays, and
  // the movement, which no longer carries the page's number, is not marked.
  const struct {
    const char* what;
    bool page_made;  // false: the lines' statement fails and the user ends the program
    const char* impreso;
  } casos[] = {{"page made", true, "0"}, {"page not made", false, "0"}};
  int n = 0;
  for (const auto& k : casos) {
    SCOPED_TRACE(k.what);
    // The new numbers are 7421 and 7422, apart from the 7409 and 7410 that movimiento gives out,
    // so the stored number tells which write came last.
    const std::string cns = "MB-" + std::to_string(++n), nuevo = std::to_string(7420 + n);
    movimiento(cns, "P1", "0", 2);
    // The change goes straight to the database, so the row buffer still holds the fetched number
    // and cancellation mark. Both columns of kSameMovement then differ from the stored row, and
    // put leaves it alone. The lambda holds cns and nuevo by reference and is set anew in each
    // round.
    svc.meanwhile = [&] {
      ASSERT_TRUE(
          host.database
              ->execute("UPDATE MBC SET ANULADO = '1', N_CHEQUE = '" + nuevo + "' WHERE CNSMBC = '" + cns + "'", {})
              .ok);
    };
    // The literal is not reset between rounds, so the case whose page is made has to come first.
    if (!k.page_made) svc.literal = "'" + cns + "' ORDER";
    host.ui.go_on_after_stop = k.page_made;
    RunFixture c(host, &svc);
    c.entrada(cns, "MBC");
    c.run->REIMPRIMIR_MOVIMIENTO();
    EXPECT_EQ(c.paginas.size(), k.page_made ? 1u : 0u);
    EXPECT_EQ(host.query_text("SELECT ANULADO FROM MBC WHERE CNSMBC = '" + cns + "'"), "1");
    EXPECT_EQ(host.query_text("SELECT N_CHEQUE FROM MBC WHERE CNSMBC = '" + cns + "'"), nuevo);
    EXPECT_EQ(host.query_text("SELECT IMPRESO FROM MBC WHERE CNSMBC = '" + cns + "'"), k.impreso);
  }
}

}  // namespace
