// The voucher's ledger rows.
#include <gtest/gtest.h>

#include "testing/run_fixture.h"

namespace {

using cheques_test::FaultyServices;
using cheques_test::RunFixture;

// The default MCPCNS equals the number SetUp gives the order, so stored lines are found by its
// statement. Without a reference the line pays no invoice and is described by its account's name.
host::MCH_t linea(const std::string& tipo, const std::string& cuenta, double valor, const std::string& ref = "",
                  const std::string& mcpcns = "OP-1") {
  host::MCH_t m;
  m.COMPANIA = "01";
  m.MCPCNS = mcpcns;
  m.TIPO = tipo;
  m.CUENTA = cuenta;
  m.VALOR = valor;
  m.REFERENCIA2 = ref;
  return m;
}

// Only the difference of total and paid matters to the voucher: zero to the cent gives CANCELA,
// anything else ABONO.
trv07::QFCT_t factura(const std::string& numero, double total, double pagado) {
  trv07::QFCT_t f;
  f.N_FACTURA = numero;
  f.VR_TOTAL = total;
  f.ACUM_PAG = pagado;
  return f;
}

// The run fixture is declared last and so destroyed first, while the host and the services it was
// given still exist.
struct Comprobante : ::testing::Test {
  testing_support::Host host;
  FaultyServices svc{host.services};
  std::unique_ptr<RunFixture> c;
  void SetUp() override {
    cheques_test::standard_site(host);
    c = std::make_unique<RunFixture>(host, &svc);
    c->entrada("OP-1");
    // LINEAS_COMPROBANTE builds its statement from this field when QMCH is empty and the entry's
    // type is N.
    c->run->CIG.CNSCIG = "OP-1";
  }
  trv07::Run& r() { return *c->run; }
};

TEST_F(Comprobante, PostedLinesAreSortedByTypeThenAccountWithoutAStatement) {
  // A marker: FILTRADO is assigned only on the way to reading MCH, so finding it unchanged shows
  // that no statement was built.
  r().LOC.FILTRADO = "untouched";
  // Given out of order on purpose: C sorts before D, then 140505 before 220505. FE-1 has 200 - 200
  // = 0 left and is cancelled, FE-2 has 600 left, and the C line without a reference takes the
  // account's name.
  r().QMCH = {linea("D", "220505", 300, "FE-2"), linea("C", "111005", 500), linea("D", "140505", 200, "FE-1")};
  r().QFCT = {factura("FE-1", 200, 200), factura("FE-2", 1000, 400)};
  r().LINEAS_COMPROBANTE();
  EXPECT_EQ(r().LOC.FILTRADO.str(), "untouched");
  const char* cuentas[] = {"111005", "140505", "220505"};
  const char* tipos[] = {"C", "D", "D"};
  const double valores[] = {500, 200, 300};
  const char* descripciones[] = {"Bancos cuenta corriente", "CANCELA FAC FE-1", "ABONO A FAC FE-2"};
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(r().LOC.CUENTA[n].str(), cuentas[n - 1]) << n;
    EXPECT_EQ(r().LOC.TIPO[n].str(), tipos[n - 1]) << n;
    EXPECT_EQ(r().LOC.VR_CUENTA[n], valores[n - 1]) << n;
    EXPECT_EQ(r().LOC.DCS_FCT[n].str(), descripciones[n - 1]) << n;
  }
  EXPECT_TRUE(r().LOC.CUENTA[4].blank());
}

TEST_F(Comprobante, DescriptionSaysWhetherThePaymentSettlesTheInvoice) {
  host.ledger_account("999999", "Una cuenta con un nombre demasiado largo para el comprobante");
  // The edges are 1000 - 1200 = -200, which is not zero and so counts as ABONO, and 1000 - 999.999
  // = 0.001, which rounds to zero cents and counts as CANCELA.
  const struct {
    double total, pagado;
    const char* ref;
    const char* cuenta;
    const char* descripcion;
  } casos[] = {
      {1000, 1000, "FE-9", "220505", "CANCELA FAC FE-9"},
      {1000, 400, "FE-9", "220505", "ABONO A FAC FE-9"},
      {1000, 1200, "FE-9", "220505", "ABONO A FAC FE-9"},
      {1000, 999.999, "FE-9", "220505", "CANCELA FAC FE-9"},        // nothing left to the cent
      {1000, 1000, "FE-8", "220505", "Proveedores nacionales"},     // not an invoice of the order
      {1000, 1000, "", "999999", "Una cuenta con un nombre dema"},  // the name cut to 29
      {1000, 1000, "", "888888", ""},                               // not in the chart of accounts
  };
  for (const auto& k : casos) {
    // The same run serves all cases, and LINEAS_COMPROBANTE writes only the rows it has lines for,
    // so the rows are cleared first.
    r().LIMPIAR_ITEM();
    r().QMCH = {linea("D", k.cuenta, 10, k.ref)};
    r().QFCT = {factura("FE-9", k.total, k.pagado)};
    r().LINEAS_COMPROBANTE();
    EXPECT_EQ(r().LOC.DCS_FCT[1].str(), k.descripcion) << k.pagado << " " << k.ref << " " << k.cuenta;
  }
}

TEST_F(Comprobante, StoredLinesAreReadWhenThePostingLeftNone) {
  // Stored first but shown in row 2, because the C line sorts ahead of it. The account has 19
  // characters and loses its last three.
  host.put(host::defs::MCH, linea("D", "2205050000000000999", 700, "FE-1"));
  host.put(host::defs::MCH, linea("C", "111005", 700));
  // Belongs to another order; the count of 2 below shows that the condition leaves it out.
  host.put(host::defs::MCH, linea("D", "220505", 1, "", "OP-2"));
  r().QFCT = {factura("FE-1", 700, 0)};
  r().LINEAS_COMPROBANTE();
  EXPECT_EQ(r().LOC.FILTRADO.str(), "SELECT * FROM MCH WHERE MCH.MCPCNS = 'OP-1'");
  ASSERT_EQ(r().QMCH.size(), 2u);
  EXPECT_EQ(r().LOC.CUENTA[1].str(), "111005");
  EXPECT_EQ(r().LOC.CUENTA[2].str(), "2205050000000000") << "cut to 16";
  EXPECT_EQ(r().LOC.DCS_FCT[2].str(), "ABONO A FAC FE-1");
  EXPECT_TRUE(r().LOC.CUENTA[3].blank());
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(Comprobante, AGlobalOrderReadsByItsOwnConsecutive) {
  host.put(host::defs::MCH, linea("C", "111005", 700, "", "G-1"));
  c->entrada("G-1", "CIG", "G");
  // With a type other than N the number comes from CIGT, although SetUp put OP-1 into CIG.
  r().CIGT.CNSCIGT = "G-1";
  r().LINEAS_COMPROBANTE();
  EXPECT_EQ(r().LOC.FILTRADO.str(), "SELECT * FROM MCH WHERE MCH.MCPCNS = 'G-1'");
  EXPECT_EQ(r().QMCH.size(), 1u);
}

TEST_F(Comprobante, AtMostThirtyRowsAreHeld) {
  // The accounts run from 2205101 to 2205132, all of one length, so sorting leaves them in place
  // and line n lands in row n. Only the rows stop at 30; the list keeps all 32 lines.
  for (int i = 1; i <= 32; ++i) r().QMCH.push_back(linea("D", "2205" + std::to_string(100 + i), i));
  r().LINEAS_COMPROBANTE();
  EXPECT_EQ(r().LOC.CUENTA[21].str(), "2205121") << "rows 21 to 30 are held, not printed";
  EXPECT_EQ(r().LOC.CUENTA[30].str(), "2205130");
  EXPECT_EQ(r().QMCH.size(), 32u);
}

TEST_F(Comprobante, FailingStatementWritesOneRowAndTheOrderGoesOn) {
  // The dangling AND makes the statement invalid, which leads into the error branch.
  svc.literal = "'OP-1' AND";
  // Set beforehand so that the check below shows the failing statement did not mark the order as
  // failed.
  r().LOC.ERROR = 0;
  r().LINEAS_COMPROBANTE();
  auto errores = host.errors();
  ASSERT_EQ(errores.size(), 1u);
  EXPECT_EQ(errores[0].rfind("ERROR EN SENTENCIA SQL SELECT * FROM MCH WHERE MCH.MCPCNS = 'OP-1' AND ", 0), 0u)
      << errores[0];
  // Longer than the fixed part, so the database's own error text must follow the statement.
  EXPECT_GT(errores[0].size(),
            std::string("ERROR EN SENTENCIA SQL SELECT * FROM MCH WHERE MCH.MCPCNS = 'OP-1' AND ").size());
  EXPECT_EQ(r().LOC.ERROR, 0);
  EXPECT_TRUE(r().QMCH.empty());
  EXPECT_TRUE(r().LOC.CUENTA[1].blank());
}

}  // namespace
