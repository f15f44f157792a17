// Processing of one payment order, plain or global.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "services/host_services.h"
#include "testing/rows.h"
#include "testing/run_fixture.h"

namespace {

using cheques_test::FaultyServices;
using cheques_test::order_with_lines;
using cheques_test::RunFixture;

// Processes single payment orders against a real database and checks what each leaves behind: the
// captured page, the mail list, the error rows and the stored data. A test fills the tables first,
// then builds a RunFixture and calls procesar; the double around the host's services lets it count
// postings or act just before or after one. Failures are judged by taking huella before and after,
// since an entry that fails must leave the same fingerprint. The last tests add a second
// connection on another thread, to show what happens when two programs want the same orders.
struct Orden : ::testing::Test {
  testing_support::Host host;
  FaultyServices svc{host.services};
  void SetUp() override { cheques_test::standard_site(host); }

  // Processes one entry as the batch does: options in CTL, reset before and after.
  void procesar(RunFixture& c, const std::string& cns, const std::string& tipo = "N") {
    // Set before the call because PROCESAR_ORDEN copies it into DTO.GEN_EGRESO ahead of the
    // posting.
    c.run->CTL.NRO_EGRESO = 1;
    c.entrada(cns, "CIG", tipo);
    c.run->LIMPIAR_ITEM();
    c.run->PROCESAR_ORDEN();
  }
  // Fingerprint of what a posting changes: the row counts of six tables, the last cheque numbers,
  // the total paid on invoices and the posted flags. It covers the whole database, so it is
  // compared with an earlier one and not with a fixed text. The error log is left out on purpose,
  // as its rows outlive a rollback. A changed amount or payee in an existing order does not show
  // in it.
  std::string huella() {
    std::string h;
    for (const char* t : {"MCH", "MBC", "MBCD", "MCP", "CIGH", "CBTN"}) h += std::to_string(host.count(t)) + "/";
    return h + host.query_text("SELECT ULT_CHEQUE FROM BCT ORDER BY CTA_BCO") + "/" +
           host.query_text("SELECT SUM(ACUM_PAG) FROM FCT") + "/" +
           host.query_text("SELECT CONTABILIZADO FROM CIG ORDER BY CNSCIG");
  }
};

// Follows one order through every step. The invoices of 1000 and 500 give a cheque of 1500 and
// three ledger rows: one "C" row for the bank with the total, then a "D" row for each invoice, so
// both sides add up to 1500.
TEST_F(Orden, PlainOrderIsPostedPrintedAndListedForMail) {
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 1000}, {"FE-2", 500}});
  host.select("OP-1");
  RunFixture c(host, &svc);
  procesar(c, "OP-1");
  trv07::Run& r = *c.run;
  EXPECT_EQ(r.LOC.ERROR, 0);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_FALSE(host.database->in_transaction());
  ASSERT_EQ(c.paginas.size(), 1u);
  const auto& p = c.paginas[0];
  EXPECT_EQ(p.n_cbte, "00000001");
  EXPECT_EQ(p.n_cheque, "1001");
  EXPECT_EQ(p.cta_bco, "123-456");
  EXPECT_EQ(p.bco_descripcion, "Banco Uno");
  EXPECT_EQ(p.razonsocial,
            "*** Papeler\xED"
            "a Andina **********");
  // Built in two steps: account and bank name are joined as "0451 - Banco Uno", then
  // TIPO_CUENTA_PRO upper-cases that and appends the kind.
  EXPECT_EQ(p.cuenta_pro, "0451 - BANCO UNO - CUENTA CORRIENTE");
  EXPECT_EQ(p.vlrnet, "****** 1,500******");
  // The blanks are the padding of the two-character day and month fields, not separators.
  EXPECT_EQ(p.diapag + p.mespag + p.anopag, "5 3 2024");
  EXPECT_EQ(p.linmnt1, "MIL QUINIENTOS PESOS M/CTE");
  const char* cuentas[] = {"111005", "220505", "220505"};
  const char* descripciones[] = {"Bancos cuenta corriente", "ABONO A FAC FE-1", "ABONO A FAC FE-2"};
  const double valores[] = {1500, 1000, 500};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(p.cuentas[n], cuentas[n]) << n;
    EXPECT_EQ(p.descripciones[n], descripciones[n]) << n;
    EXPECT_EQ(p.valores_filas[n], valores[n]) << n;
  }
  EXPECT_EQ(p.tipos[0] + p.tipos[1] + p.tipos[2], "CDD");
  // The report got the same values.
  EXPECT_EQ(cheques_test::text_of(p.valores[trv07::BIND_LOC_N_CBTE]), "00000001");
  // The bindings of a repeated column are consecutive, so + 1 is the second ledger row; the text
  // comes padded to its field's width.
  EXPECT_EQ(cheques_test::text_of(p.valores[trv07::BIND_LOC_CUENTA + 1]), "220505          ");
  EXPECT_EQ(cheques_test::number_of(p.valores[trv07::BIND_LOC_VR_CUENTA]), 1500);
  EXPECT_EQ(cheques_test::text_of(p.valores[trv07::BIND_PRO_NIT]), "P1-1");

  ASSERT_EQ(r.QUEEMAIL.size(), 1u);
  EXPECT_EQ(r.QUEEMAIL[0].EMAIL.str(), "pagos@andina.example");
  EXPECT_EQ(r.QUEEMAIL[0].NRO, 1);
  EXPECT_EQ(r.QUEEMAIL[0].IDTERCERO.str(), "P1");
  // The mail entry takes the voucher number held in the order's row, whereas the page shows the
  // one the posting returned in DTO, "00000001".
  EXPECT_EQ(r.QUEEMAIL[0].COMPROBANTE.str(), "V-OP-1");
  EXPECT_EQ(host.ui.state.upper, "Generando Cheques 100");
  EXPECT_EQ(host.query_text("SELECT CONTABILIZADO FROM CIG WHERE CNSCIG = 'OP-1'"), "1");
}

// The cases stop at different steps. The two 404 orders fail at the fetch, before AVANCE_ENTRADA,
// so they are not counted in PROCESADOS; the others get past it. OP-0 writes two rows because a
// refused posting does not end the entry at once: processing goes on to the paying bank, whose
// code is blank without a line, and fails there again.
TEST_F(Orden, EveryFailureWritesItsRowRollsBackAndPrintsNothing) {
  host.order("OP-T", "NADIE", 100);
  host.invoice("F-L", "FE-L", 100, 0);
  host.payment_form("TR", "T");
  host.order("OP-L", "P1", 100);
  host.line("OP-L", "F-L", "FE-L", 100, "TR");
  host.order("OP-0", "P1", 100);
  order_with_lines(host, "OP-P", "P1", {{"FE-P", 100}});
  // Marked as posted before the first fingerprint is taken, so the flag belongs to the expected
  // state.
  host.database->execute("UPDATE CIG SET CONTABILIZADO = '1' WHERE CNSCIG = 'OP-P'", {});
  const struct {
    const char *cns, *tipo;
    bool contado;
    std::vector<std::string> errores;
  } casos[] = {
      {"OP-404", "N", false, {"ERROR ORDEN NO ENCONTRADA PARA CONSECUTIVO OP-404"}},
      {"G-404", "G", false, {"ERROR ORDEN GLOBAL NO ENCONTRADA PARA CONSECUTIVO G-404"}},
      {"OP-T", "N", true, {"TERCERO NADIE NO ENCONTRADO"}},
      {"OP-L", "N", true, {"ERROR FORMA DE PAGO TR NO ES CHEQUE"}},
      {"OP-P", "N", true, {"ERROR ORDEN OP-P YA CONTABILIZADA"}},
      // The posting refuses an order without lines, and the paying bank of no line is not found.
      {"OP-0", "N", true, {"ERROR DETALLE DE ORDEN OP-0 SUMA 0.00 Y LA ORDEN VALE 100.00", "BANCO  NO ENCONTRADO"}},
  };
  for (const auto& k : casos) {
    const std::string antes = huella();
    const size_t errores = host.errors().size();
    RunFixture c(host, &svc);
    procesar(c, k.cns, k.tipo);
    EXPECT_NE(c.run->LOC.ERROR, 0) << k.cns;
    EXPECT_EQ(c.run->CTL.PROCESADOS, k.contado ? 1 : 0) << k.cns;
    EXPECT_TRUE(c.paginas.empty()) << k.cns;
    EXPECT_TRUE(c.run->QUEEMAIL.empty()) << k.cns;
    EXPECT_FALSE(host.database->in_transaction()) << k.cns;
    EXPECT_EQ(huella(), antes) << k.cns;
    auto e = host.errors();
    // The log grows from case to case, so only the rows added since this case began are compared.
    EXPECT_EQ(std::vector<std::string>(e.begin() + static_cast<long>(errores), e.end()), k.errores) << k.cns;
  }
}

// The kind must match exactly: "s" is not "S", so that line is neither upper-cased nor extended.
// An unknown bank gives a blank name and no error; with the account blank as well the whole line
// is blank, and no kind is added even for "D". With a blank account and a known bank, the line
// starts at the bank's name, without a dash.
TEST_F(Orden, SupplierAccountLineAndPayee) {
  host.bank("02", "Banco de Bogot\xE1");
  const struct {
    const char *cuenta, *banco, *tipo, *esperado;
  } casos[] = {
      {"123", "01", "S", "123 - BANCO UNO - CUENTA DE AHORRO"},
      {"123", "01", "s", "123 - Banco Uno"},
      {"", "99", "D", ""},
      {"", "01", "D", "BANCO UNO - CUENTA CORRIENTE"},
      {"9", "02", "D", "9 - BANCO DE BOGOT\xC1 - CUENTA CORRIENTE"},
  };
  int n = 0;
  for (const auto& k : casos) {
    // A supplier, order and invoice of its own for each case keep the cases from sharing rows.
    const std::string id = "S" + std::to_string(++n);
    host.supplier(id, "Nombre " + id, "", k.cuenta, k.banco, k.tipo);
    order_with_lines(host, "OP-" + id, id, {{"FE-" + id, 10}});
    RunFixture c(host, &svc);
    procesar(c, "OP-" + id);
    ASSERT_EQ(c.paginas.size(), 1u) << testing::PrintToString(host.errors());
    EXPECT_EQ(c.paginas[0].cuenta_pro, k.esperado) << k.cuenta << "/" << k.banco << "/" << k.tipo;
  }
  // A name of 100 characters leaves no room for the closing asterisks.
  const std::string largo(100, 'N');
  host.supplier("LARGO", largo);
  order_with_lines(host, "OP-LARGO", "LARGO", {{"FE-LARGO", 10}});
  RunFixture c(host, &svc);
  procesar(c, "OP-LARGO");
  ASSERT_EQ(c.paginas.size(), 1u);
  // "*** ", the name and " **********" would need 115 characters; the field keeps 100, which
  // leaves 96 for the name.
  EXPECT_EQ(c.paginas[0].razonsocial, "*** " + largo.substr(0, 96));
  EXPECT_EQ(c.paginas[0].cuenta_pro, "");
}

// The other beneficiary replaces the supplier in the payee line only; DSC_TERCERO still holds the
// supplier's name. The name is stored through SQL as UTF-8 and reaches the page in the single-byte
// code page, so the two bytes of the accented letter become one.
TEST_F(Orden, OtherBeneficiaryOfAPlainOrderIsThePayee) {
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 10}});
  host.database->execute("UPDATE CIG SET OTRO_BENEF = '1', BENEFICIARIO = 'Jorge P\xC3\xA9rez' WHERE CNSCIG = 'OP-1'",
                         {});
  RunFixture c(host, &svc);
  procesar(c, "OP-1");
  ASSERT_EQ(c.paginas.size(), 1u);
  EXPECT_EQ(c.paginas[0].razonsocial, "*** Jorge P\xE9rez **********");
  EXPECT_EQ(c.paginas[0].beneficiario, "Jorge P\xE9rez");
  EXPECT_EQ(c.paginas[0].dsc_tercero,
            "Papeler\xED"
            "a Andina");
}

// Two plain orders of 100 and 200 are tied to G-1 through their lines and paid by one cheque of
// 300. Their lines name different banks on purpose, to show which line each field of the page is
// taken from.
TEST_F(Orden, GlobalOrderPaysItsPlainOrdersOnOneCheque) {
  host.bank("07", "Banco Siete");
  host.branch("07", "001");
  host::CIGT_t g = rows::global_order("01", "G-1", "000201", "P2", text::date_from_ymd(2024, 4, 17), 300);
  g.OTRO_BENEF = "1";  // never read for a global order
  g.BENEFICIARIO = "Nadie";
  host.put(host::defs::CIGT, g);
  host.invoice("F-A", "FE-A", 100, 0);
  host.invoice("F-B", "FE-B", 200, 0);
  host.order("OP-A", "P2", 100);
  host.order("OP-B", "P2", 200);
  host.line("OP-A", "F-A", "FE-A", 100, "CH", "01", "001", "123-456", "", "G-1");
  host.line("OP-B", "F-B", "FE-B", 200, "CH", "07", "001", "260-1", "", "G-1");
  RunFixture c(host, &svc);
  procesar(c, "G-1", "G");
  ASSERT_EQ(c.paginas.size(), 1u) << testing::PrintToString(host.errors());
  const auto& p = c.paginas[0];
  EXPECT_EQ(p.razonsocial, "*** Transportes del Caribe **********");
  EXPECT_EQ(p.beneficiario, "");
  EXPECT_EQ(p.vlrnet, "******* 300*******");
  // The day "17" followed by the month "4", padded to two characters.
  EXPECT_EQ(p.diapag + p.mespag, "174 ");
  // The account and the posting come from the first line, the bank's name from the last one.
  EXPECT_EQ(p.cta_bco, "123-456");
  // Step 16 uses the line still held in CIGD after the detail has been read, which is the last
  // one.
  EXPECT_EQ(p.bco_descripcion, "Banco Siete");
  EXPECT_EQ(host.query_text("SELECT BANCO, CTA_BCO FROM MBC WHERE CNSMBC = 'G-1'"), "01|123-456");
  EXPECT_EQ(p.descripciones[0], "Bancos cuenta corriente");
  EXPECT_EQ(p.descripciones[1], "ABONO A FAC FE-A");
  ASSERT_EQ(c.run->QUEEMAIL.size(), 1u);
  EXPECT_EQ(c.run->QUEEMAIL[0].COMPROBANTE.str(), "000201") << "the global order's own voucher number";
  // Posting the global order marks both of its plain orders.
  EXPECT_EQ(host.query_text("SELECT CONTABILIZADO FROM CIG ORDER BY CNSCIG"), "1,1");
}

// Prints the same order three times: before any posting, while posting it, and after. With
// LOC.IMPRIME other than "0" step 13 is skipped, so the voucher and cheque numbers are not
// replaced by those of DTO, and the ledger rows shown are whatever is already stored: none the
// first time, two the last.
TEST_F(Orden, PrintOnlyPostsNothingAndShowsWhatWasPosted) {
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 1000}});
  host.database->execute("UPDATE CIGD SET N_CHEQUE = '4711'", {});
  // The order counts among the invoice's payments from the moment it is made.
  host.database->execute("UPDATE FCT SET ACUM_PAG = VR_TOTAL", {});
  {
    RunFixture c(host, &svc);
    c.run->LOC.IMPRIME = "1";
    procesar(c, "OP-1");
    ASSERT_EQ(c.paginas.size(), 1u);
    EXPECT_EQ(c.paginas[0].n_cheque, "4711") << "the first sound line's number";
    EXPECT_EQ(c.paginas[0].n_cbte, "V-OP-1") << "the order's own number";
    EXPECT_EQ(c.paginas[0].cuentas[0], "");
    EXPECT_EQ(svc.postings, 0);
    EXPECT_EQ(host.count("MCH"), 0);
  }
  {
    RunFixture c(host, &svc);
    procesar(c, "OP-1");
    ASSERT_EQ(c.paginas.size(), 1u);
    EXPECT_EQ(c.paginas[0].descripciones[1], "CANCELA FAC FE-1") << "this cheque settles the invoice";
  }
  RunFixture c(host, &svc);
  c.run->LOC.IMPRIME = "1";
  procesar(c, "OP-1");
  ASSERT_EQ(c.paginas.size(), 1u);
  EXPECT_EQ(c.paginas[0].cuentas[0], "111005") << "the voucher shows the posted lines";
  EXPECT_EQ(c.paginas[0].descripciones[1], "CANCELA FAC FE-1") << "the same words as when it was issued";
  // Still the two rows of the second block: the reprint added none.
  EXPECT_EQ(host.count("MCH"), 2);
}

// The real posting runs and succeeds, then the double reports 3 in its place, so its rows are
// already written inside the transaction when the entry fails. This shows that the rollback undoes
// them, not merely that nothing was written.
TEST_F(Orden, AFailureAfterThePostingLeavesNothingOfIt) {
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 1000}});
  order_with_lines(host, "OP-2", "P1", {{"FE-2", 700}});
  const std::string antes = huella();
  svc.posting = [](const std::function<uint8_t()>& real) {
    EXPECT_EQ(real(), 0);
    return uint8_t{3};
  };
  RunFixture c(host, &svc);
  procesar(c, "OP-1");
  // LOC.ERROR takes the code returned by CONTAB_ORDEN unchanged.
  EXPECT_EQ(c.run->LOC.ERROR, 3);
  EXPECT_TRUE(c.paginas.empty());
  EXPECT_TRUE(c.run->QUEEMAIL.empty());
  EXPECT_EQ(huella(), antes) << "the invoice's payment, the numbers and the rows are all rolled back";
  // PROCESAR_ORDEN writes no row of its own for a failed posting, and the real one had nothing to
  // report.
  EXPECT_TRUE(host.errors().empty());

  svc.posting = nullptr;
  c.run->LIMPIAR_ITEM();
  procesar(c, "OP-2");
  ASSERT_EQ(c.paginas.size(), 1u);
  // The same run gives the next order the first voucher number, so the failed entry did not use
  // one up.
  EXPECT_EQ(c.paginas[0].n_cbte, "00000001");
  EXPECT_EQ(host.count("MCH"), 2);
  EXPECT_EQ(host.count("MCH", "MCPCNS = 'OP-1'"), 0);
}

TEST_F(Orden, AnOrderChangedBetweenItsReadingAndItsPostingIsNotPostedSoItsChequeNeverShowsAnotherAmount) {
  // Another program changes the order after the run read it and before the
  // posting holds it (a database server lets it): its amount with its line,
  // its payee, or its date. The page would show what the run read.
  const struct {
    const char* what;
    std::vector<std::string> changes;
  } casos[] = {
      {"amount",
       {"UPDATE CIG SET VALOR = 2000 WHERE CNSCIG = 'OP-1'", "UPDATE CIGD SET VALOR = 2000 WHERE CNSCIG = 'OP-1'"}},
      {"payee", {"UPDATE CIG SET OTRO_BENEF = '1', BENEFICIARIO = 'Otro' WHERE CNSCIG = 'OP-1'"}},
      {"date", {"UPDATE CIG SET FECHA = '2024-04-01' WHERE CNSCIG = 'OP-1'"}},
  };
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 1000}});
  for (const auto& k : casos) {
    SCOPED_TRACE(k.what);
    const std::string antes = huella();
    const size_t errores = host.errors().size();
    svc.posting = [&](const std::function<uint8_t()>& real) {
      // The changes are made inside the order's own transaction, so the rollback takes them back
      // too. Each case therefore starts from the original order, and the last posting finds 1,000
      // again.
      for (const auto& sql : k.changes) EXPECT_TRUE(host.database->execute(sql, {}).ok) << sql;
      return real();
    };
    RunFixture c(host, &svc);
    procesar(c, "OP-1");
    EXPECT_NE(c.run->LOC.ERROR, 0);
    EXPECT_TRUE(c.paginas.empty());
    EXPECT_EQ(huella(), antes);
    auto e = host.errors();
    EXPECT_EQ(std::vector<std::string>(e.begin() + static_cast<long>(errores), e.end()),
              std::vector<std::string>{"ERROR ORDEN OP-1 CAMBIO MIENTRAS SE PROCESABA: NO SE CONTABILIZO"});
  }
  // Unchanged, it is posted.
  svc.posting = nullptr;
  RunFixture c(host, &svc);
  procesar(c, "OP-1");
  ASSERT_EQ(c.paginas.size(), 1u);
  EXPECT_EQ(c.paginas[0].vlrnet, "****** 1,000******");
}

// Twenty-two invoice lines and the bank's line make 23 ledger rows; the voucher shows 20, so 3 are
// reported. The warning is written after the commit and the page, and it does not undo either.
TEST_F(Orden, LedgerLinesBeyondTheVoucherAreReported) {
  std::vector<std::pair<std::string, double>> lineas;
  for (int i = 1; i <= 22; ++i) lineas.push_back({"FE-" + std::to_string(100 + i), 10});
  order_with_lines(host, "OP-1", "P1", lineas);
  RunFixture c(host, &svc);
  procesar(c, "OP-1");
  ASSERT_EQ(c.paginas.size(), 1u) << "still committed and printed";
  EXPECT_EQ(host.count("MCH"), 23);
  EXPECT_EQ(host.errors(), std::vector<std::string>{
                               "AVISO ORDEN OP-1 TIENE 23 LINEAS CONTABLES: 3 LINEAS NO APARECEN EN EL COMPROBANTE"});
  EXPECT_EQ(c.paginas[0].cuentas[22], "220505") << "rows 21 to 23 are held";
  // + 19 is the twentieth row, the last one bound to the page.
  EXPECT_EQ(cheques_test::text_of(c.paginas[0].valores[trv07::BIND_LOC_CUENTA + 19]), "220505          ");
  EXPECT_EQ(c.paginas[0].valores.size(), 99u) << "the page shows 20 rows";
}

// Holds the database's write lock from another connection for a while.
struct Cerrojo {
  // Written by the thread and read by the constructor, hence atomic. The constructor returns only
  // once it is true, so the lock attempt is over before the test goes on. It is set even when
  // begin fails: the expectation reports that, and the constructor does not wait forever.
  std::atomic<bool> tomado{false};
  std::thread t;
  Cerrojo(testing_support::Host& host, std::chrono::milliseconds tiempo) {
    t = std::thread([this, &host, tiempo] {
      auto otra = host.connect();
      EXPECT_TRUE(otra->begin({"CIG"}, 1000).ok);
      tomado = true;
      std::this_thread::sleep_for(tiempo);
      otra->rollback();
    });
    while (!tomado) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread uses members of this object, so it must end before they are destroyed; leaving the
  // scope therefore waits until the lock is released.
  ~Cerrojo() { t.join(); }
};

// The lock is held for 2500 ms and the transaction waits 1000 ms, so begin fails while the other
// connection still holds it. That is ahead of the progress step, which leaves PROCESADOS at 0, and
// no rollback is needed because nothing was begun.
TEST_F(Orden, LockedDatabaseFailsTheEntryWithoutWritingOutsideATransaction) {
  if (host.database->backend().kind() != "sqlite")
    GTEST_SKIP() << "only SQLite locks the whole database when a transaction begins";
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 1000}});
  const std::string antes = huella();
  RunFixture c(host, &svc);
  {
    Cerrojo cerrojo(host, std::chrono::milliseconds(2500));
    procesar(c, "OP-1");
  }
  EXPECT_EQ(c.run->LOC.ERROR, 1);
  EXPECT_EQ(c.run->CTL.PROCESADOS, 0);
  EXPECT_TRUE(c.paginas.empty());
  EXPECT_EQ(huella(), antes);
  auto e = host.errors();
  ASSERT_EQ(e.size(), 1u);
  const std::string prefijo = "ERROR NO SE PUDO INICIAR LA TRANSACCION PARA CONSECUTIVO OP-1: ";
  // Only the fixed start of the row is compared; the rest is the database's own message.
  EXPECT_EQ(e[0].substr(0, prefijo.size()), prefijo);
  EXPECT_NE(e[0].find("locked"), std::string::npos) << e[0];

  c.run->LIMPIAR_ITEM();
  procesar(c, "OP-1");
  EXPECT_EQ(c.paginas.size(), 1u) << "the same order posts once the lock is free";
}

// One run of the batch on its own thread and connection, as a second host would.
int lote_en_otro_hilo(const testing_support::Host& host, std::atomic<int>& listos) {
  // Each thread needs its own connection, since a transaction belongs to one; sharing it would put
  // both runs in the same transaction.
  auto database = host.connect();
  host::Globals G;
  // The selection is copied, so each run works through its own list of the same orders.
  G.GLO = host.G.GLO;
  G.QRB = host.G.QRB;
  services::HostServices svc({});
  testing_support::RecordingUi ui;
  host::Context ctx;
  ctx.attach(database.get());
  ctx.G = &G;
  ctx.services = &svc;
  ctx.ui = &ui;
  host::current() = &ctx;
  int paginas = 0;
  {
    trv07::Run run(ctx);
    run.PROGRESSWINDOW = ui.make_window(142, 59);
    run.REPORTE_CARGAR();
    run.REPORTE_ABRIR();
    run.CTL.A_PROCESAR = 500;
    run.CTL.SELECCION = static_cast<int32_t>(G.GLO.QGCIG.size());
    run.LOC.IMPRIME = "0";
    run.AL_IMPRIMIR = [&paginas](trv07::Run&) { ++paginas; };
    // Acts as a starting line: each thread announces itself and then yields until both have, so
    // the two batches compete instead of running one after the other.
    ++listos;
    while (listos < 2) std::this_thread::yield();
    run.PROCESAR_LOTE();
  }
  // The context is a local of this function, so the pointer is cleared before it goes out of
  // scope, and after the run that used it has been destroyed.
  host::current() = nullptr;
  return paginas;
}

// Which run gets which order is left to chance, so only totals are checked. The run that comes
// second waits for the lock, then reads the order inside its own transaction, finds it posted and
// writes an error row instead of a page.
TEST_F(Orden, TwoRunsOverTheSameOrdersPostEachOrderOnce) {
  order_with_lines(host, "OP-1", "P1", {{"FE-1", 1000}, {"FE-2", 300}});
  order_with_lines(host, "OP-2", "P2", {{"FE-3", 200}});
  host.select("OP-1");
  host.select("OP-2");
  std::atomic<int> listos{0};
  int a = 0, b = 0;
  std::thread t1([&] { a = lote_en_otro_hilo(host, listos); });
  std::thread t2([&] { b = lote_en_otro_hilo(host, listos); });
  t1.join();
  t2.join();
  EXPECT_EQ(a + b, 2) << "each order's cheque is printed once";
  // One bank row and one for each invoice: three for OP-1, two for OP-2. A double posting would
  // double these counts.
  EXPECT_EQ(host.count("MCH", "MCPCNS = 'OP-1'"), 3);
  EXPECT_EQ(host.count("MCH", "MCPCNS = 'OP-2'"), 2);
  EXPECT_EQ(host.count("MBC"), 2);
  // Two cheques, 1001 and 1002: the refused attempts used no number.
  EXPECT_EQ(host.query_text("SELECT ULT_CHEQUE FROM BCT"), "1002");
  EXPECT_EQ(host.query_text("SELECT ACUM_PAG FROM FCT WHERE CNSFCT = 'F-FE-1'"), "0") << "invoices are left alone";
  auto e = host.errors();
  // The order of the two rows depends on the threads, so they are sorted before comparing.
  std::sort(e.begin(), e.end());
  EXPECT_EQ(e, (std::vector<std::string>{"ERROR ORDEN OP-1 YA CONTABILIZADA", "ERROR ORDEN OP-2 YA CONTABILIZADA"}));
}

}  // namespace
