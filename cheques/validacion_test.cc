// Validation of an order's detail lines.
#include <gtest/gtest.h>

#include "testing/run_fixture.h"

namespace {

using cheques_test::FaultyServices;
using cheques_test::RunFixture;

// Each test stores an order with its lines and invoices, then calls validar, which fetches the
// order's row and runs VALIDAR_DETALLE without the rest of PROCESAR_ORDEN. What a line led to is
// read from the error rows in the host, from LOC.ERROR, from the lists QFCT and QCIG, and from the
// values gathered in LOC and DTO. Those lists and values are not emptied by validar, so a second
// call on the same RunFixture adds to what the first one left.
struct Validacion : ::testing::Test {
  testing_support::Host host;
  FaultyServices svc{host.services};
  void SetUp() override {
    cheques_test::standard_site(host);
    // Two forms for the cheque test: TR exists but is of another type, while CHM has a lower-case
    // c and passes because the type is compared in upper case.
    host.payment_form("TR", "T");
    host.payment_form("CHM", "c");
  }
  // Loads the order as PROCESAR_ORDEN would and validates it.
  void validar(RunFixture& c, const std::string& cns, const std::string& tipo = "N") {
    c.entrada(cns, "CIG", tipo);
    trv07::Run& r = *c.run;
    // Cleared for both kinds of order: a global one fills CIGT alone, and its invoices must not
    // take IDTERCERO from a plain order loaded earlier.
    host.ctx.Access_CIG.clear();
    if (tipo == "N") {
      r.CIG.CNSCIG = cns;
      ASSERT_TRUE(host.ctx.Access_CIG.fetch()) << cns;
    } else {
      r.CIGT.CNSCIGT = cns;
      ASSERT_TRUE(host.ctx.Access_CIGT.fetch()) << cns;
    }
    // VALIDAR_DETALLE sets this to 1 on a failure and does not set it back, so it has to start at
    // 0.
    r.LOC.ERROR = 0;
    r.VALIDAR_DETALLE();
  }
};

TEST_F(Validacion, StatementsAreTheFixedTextsWithTheLiteral) {
  // The quote inside the order number shows that the value is formatted as an SQL literal: O'1
  // becomes 'O''1'.
  host.order("O'1", "P1", 10);
  host.line("O'1", "F-1", "1", 10);
  host.invoice("F-1", "1", 10, 0);
  host::CIGT_t g;
  // The global order has no lines here; the text of its statement is what is compared.
  g.CNSCIGT = "G-1";
  host.put(host::defs::CIGT, g);
  RunFixture c(host, &svc);
  validar(c, "O'1");
  EXPECT_EQ(c.run->LOC.FILTRADO.str(),
            "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = 'O''1' ORDER BY CIGD.CNSCIG,CIGD.CNSFCT");
  EXPECT_EQ(c.run->LOC.ERROR, 0);
  EXPECT_EQ(c.run->QFCT.size(), 1u);
  validar(c, "G-1", "G");
  EXPECT_EQ(c.run->LOC.FILTRADO.str(),
            "SELECT * FROM CIGD  WHERE CIGD.CNSCIGT = 'G-1' ORDER BY CIGD.CNSCIG,CIGD.CNSFCT");
}

TEST_F(Validacion, EachFailingLineWritesTheRowOfItsFirstFailedCheck) {
  host.invoice("F-1", "FE-1", 100, 0);
  const struct {
    const char *forma, *banco, *sucursal, *factura_cns, *error;
  } casos[] = {
      {"XX", "01", "001", "F-1", "ERROR FORMA DE PAGO XX NO ENCONTRADA"},
      {"TR", "01", "001", "F-1", "ERROR FORMA DE PAGO TR NO ES CHEQUE"},
      {"CH", "09", "001", "F-1", "ERROR BANCO 09 NO ENCONTRADO"},
      {"CH", "", "001", "F-1", "ERROR BANCO  NO ENCONTRADO"},
      {"CH", "09", "001", "F-404", "ERROR BANCO 09 NO ENCONTRADO"},  // neither bank nor invoice: the bank's row only
      {"CH", "01", "777", "F-1", "ERROR BANCO 01 Y SUCURSAL 777 NO ENCONTRADO"},
      {"CH", "01", "001", "F-404", "ERROR COMPROMISO FE-404 NO ENCONTRADA"},
  };
  int n = 0;
  for (const auto& k : casos) {
    const std::string cns = "OP-" + std::to_string(++n);
    host.order(cns, "P1", 100);
    // The invoice error names N_FACTURA, not the CNSFCT used for the lookup. The two are kept
    // different so that the test can tell them apart: F-404 is looked up and FE-404 is reported.
    host.line(cns, k.factura_cns, std::string(k.factura_cns) == "F-1" ? "FE-1" : "FE-404", 100, k.forma, k.banco,
              k.sucursal);
    // Rows of the earlier cases stay in the host, so each case checks that exactly one was added
    // and looks at the last.
    size_t antes = host.errors().size();
    RunFixture c(host, &svc);
    validar(c, cns);
    auto errores = host.errors();
    ASSERT_EQ(errores.size(), antes + 1) << k.error;
    EXPECT_EQ(errores.back(), k.error);
    EXPECT_EQ(c.run->LOC.ERROR, 1);
    // A line is collected after its last check, so one that fails at the invoice leaves no trace
    // in either list.
    EXPECT_TRUE(c.run->QFCT.empty());
    EXPECT_TRUE(c.run->QCIG.empty());
  }
}

TEST_F(Validacion, AFailingLineDoesNotStopTheReadingAndValuesComeFromTheFirstSoundLine) {
  host.order("OP-1", "P1", 300);
  host.invoice("F-1", "FE-1", 100, 0);
  host.invoice("F-2", "FE-2", 100, 0);
  host.invoice("F-3", "FE-3", 100, 40);
  host.branch("01", "002");
  // Sound, but with a blank account and cheque number, which leaves both open for a later line.
  host.line("OP-1", "F-1", "FE-1", 100, "CHM", "01", "001", "", "");
  // Refused for its form; its 999-999 and 5555 must not fill the values that the first line left
  // open.
  host.line("OP-1", "F-2", "FE-2", 100, "TR", "01", "001", "999-999", "5555");
  host.line("OP-1", "F-3", "FE-3", 100, "CH", "01", "002", "123-456", "7777");
  RunFixture c(host, &svc);
  validar(c, "OP-1");
  trv07::Run& r = *c.run;
  EXPECT_EQ(host.errors(), std::vector<std::string>{"ERROR FORMA DE PAGO TR NO ES CHEQUE"});
  EXPECT_EQ(r.LOC.ERROR, 1);
  ASSERT_EQ(r.QFCT.size(), 2u);
  EXPECT_EQ(r.QFCT[0].N_FACTURA.str(), "FE-1");
  EXPECT_EQ(r.QFCT[1].CNSFCT.str(), "F-3");
  // The amount paid comes from the invoice's own row, where F-3 was stored with 40.
  EXPECT_EQ(r.QFCT[1].ACUM_PAG, 40);
  EXPECT_EQ(r.QFCT[1].IDTERCERO.str(), "P1");
  ASSERT_EQ(r.QCIG.size(), 1u);
  // Blank values of the first line are taken from the next sound line, field by field.
  EXPECT_EQ(r.DTO.BANCO.str(), "01");
  // Branch 001 is the first line's although the account comes from the third, whose branch is 002:
  // a value once filled is not replaced.
  EXPECT_EQ(r.DTO.SUCURSAL.str(), "001");
  EXPECT_EQ(r.DTO.CTA_BCO.str(), "123-456");
  EXPECT_EQ(r.LOC.CTA_BCO.str(), "123-456");
  EXPECT_EQ(r.LOC.N_CHEQUE.str(), "7777");
  EXPECT_EQ(r.DTO.TABLACNS.str(), "FCTF-1");
  EXPECT_EQ(r.DTO.EGRESOBCO.str(), "c");  // a lower-case c is a cheque too
  EXPECT_EQ(r.CIGD.CNSFCT.str(), "F-3");  // the last line read stays in the buffer
  EXPECT_EQ(r.CIGD.SUCURSAL.str(), "002");
}

TEST_F(Validacion, GlobalOrderCollectsEveryPlainOrderOnceInAscendingOrder) {
  host::CIGT_t g;
  g.CNSCIGT = "G-1";
  g.IDTERCERO = "P1";
  host.put(host::defs::CIGT, g);
  host.order("OP-B", "P1", 200);
  host.order("OP-A", "P1", 200);
  // Orders and invoices are stored in descending order, so the ascending lists below come from the
  // statement's ORDER BY and not from the order of storing.
  for (const char* o : {"OP-B", "OP-A"})
    for (const char* f : {"2", "1"}) {
      const std::string cns = std::string(o) + "-" + f;
      host.invoice(cns, "N" + cns, 100, 0);
      host.line(o, cns, "N" + cns, 100, "CH", "01", "001", "123-456", "", "G-1");
    }
  RunFixture c(host, &svc);
  validar(c, "G-1", "G");
  trv07::Run& r = *c.run;
  EXPECT_TRUE(host.errors().empty());
  ASSERT_EQ(r.QFCT.size(), 4u);
  EXPECT_EQ(r.QFCT[0].CNSFCT.str(), "OP-A-1");
  EXPECT_EQ(r.QFCT[3].CNSFCT.str(), "OP-B-2");
  EXPECT_EQ(r.QFCT[0].IDTERCERO.str(), "") << "a global order's lookup leaves the plain-order row blank";
  // Four invoices belong to two plain orders; the second line of each finds its order already in
  // QCIG and adds nothing.
  ASSERT_EQ(r.QCIG.size(), 2u);
  EXPECT_EQ(r.QCIG[0].CNSCIG.str(), "OP-A");
  EXPECT_EQ(r.QCIG[1].CNSCIG.str(), "OP-B");
}

TEST_F(Validacion, OrderWithoutLinesIsNoErrorAndLeavesEverythingBlank) {
  host.order("OP-9", "P1", 100);
  host.order("OP-1", "P1", 100);
  host.invoice("F-1", "FE-1", 100, 0);
  host.line("OP-1", "F-1", "FE-1", 100);
  RunFixture c(host, &svc);
  validar(c, "OP-1");  // leaves a line in the CIGD buffer
  // Empties what the first order gathered, since VALIDAR_DETALLE fills blank values and would keep
  // the old ones. The CIGD buffer is cleared separately, by LEER_DETALLE before its statement.
  c.run->LIMPIAR_ITEM();
  validar(c, "OP-9");
  trv07::Run& r = *c.run;
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(r.LOC.ERROR, 0);
  EXPECT_TRUE(r.QFCT.empty());
  EXPECT_TRUE(r.QCIG.empty());
  EXPECT_TRUE(r.DTO.BANCO.blank());
  EXPECT_TRUE(r.LOC.N_CHEQUE.blank());
  EXPECT_TRUE(r.LOC.CTA_BCO.blank());
  EXPECT_TRUE(r.CIGD.BANCO.blank()) << "the previous order's last line is not taken as this order's";
}

TEST_F(Validacion, FailingStatementWritesOneRowAndReadsNoLine) {
  host.order("OP-1", "P1", 100);
  host.invoice("F-1", "FE-1", 100, 0);
  host.line("OP-1", "F-1", "FE-1", 100);
  // Stands in for the formatted order number, so the word ORDER comes twice and the statement
  // cannot be parsed.
  svc.literal = "'OP-1' ORDER";
  RunFixture c(host, &svc);
  validar(c, "OP-1");
  auto errores = host.errors();
  ASSERT_EQ(errores.size(), 1u);
  const std::string sentencia = "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = 'OP-1' ORDER ORDER BY CIGD.CNSCIG,CIGD.CNSFCT";
  // The prefix "ERROR EN SENTENCIA SQL " has 23 characters; with the statement and one blank it
  // makes the fixed part of the row. The rest is the driver's own text, so it is searched for
  // "syntax error" and not compared whole.
  EXPECT_EQ(errores[0].substr(0, 23 + sentencia.size() + 1), "ERROR EN SENTENCIA SQL " + sentencia + " ");
  EXPECT_NE(errores[0].find("syntax error"), std::string::npos) << errores[0];
  EXPECT_EQ(c.run->LOC.ERROR, 1);
  EXPECT_TRUE(c.run->QFCT.empty());
}

}  // namespace
