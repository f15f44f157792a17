// The ledger posting of a payment order, on a real host database.
#include "services/contab_orden.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/text/cp1252.h"
#include "testing/fixture.h"
#include "testing/watched_backend.h"

namespace {

// Both the helper below and the racing connection of the chequebook tests open their transaction
// with this same list.
const std::vector<std::string> kTablas = {"MCP",  "MCH",  "SAC", "CBT",  "CBTN", "CIG",  "CIGD", "CIGH",
                                          "CIGT", "CIGN", "MBC", "MBCD", "BCT",  "GCSP", "GCSS"};

// gtest builds a new fixture for each test, so the rows of SetUp are put again every time. QMCH
// and DTO are members because contabilizar() leaves its results in them for the test to read.
struct Contab : ::testing::Test {
  testing_support::Host host;
  std::vector<host::MCH_t> QMCH;
  host::DTO_t DTO;

  // OP-1 is built to be postable: its lines, 1000 for F-1 and 500 for F-2, add up to its 1500. F-2
  // is worth 800 with 300 already paid, so 500 is just what it still owes.
  void SetUp() override {
    host.bank("01", "Banco Uno");
    host.branch("01", "001");
    host.payment_form("CH", "C");
    // The 1000 is the last cheque number used (BCT.ULT_CHEQUE), so the first cheque drawn from
    // this account is 1001.
    host.bank_account("01", "123-456", "111005", 1000);
    host.bank_account("01", "999-000", "", 50);  // no ledger account
    // The name is split after \xED because a hexadecimal escape takes every hex digit that follows
    // it, and the next letter, "a", is one.
    host.supplier("P1",
                  "Papeler\xED"
                  "a Andina",
                  "pagos@andina.example", "0451", "01", "D");
    host.invoice("F-1", "FE-1", 1000, 0, "220505");
    host.invoice("F-2", "FE-2", 800, 300, "220510");
    // The last argument is the order's own voucher number. It is used only when GEN_EGRESO is 0,
    // so the tests that draw a number from CBTN never see 000101.
    host.order("OP-1", "P1", 1500, 2024, 3, 5, "000101");
    host.line("OP-1", "F-1", "FE-1", 1000);
    host.line("OP-1", "F-2", "FE-2", 500);
  }

  // Posts the order as the order processing does: inside its transaction,
  // with the order in the thread's row buffers. Commits whatever the result,
  // so that anything the posting wrote would be seen.
  uint8_t contabilizar(const std::string& cns, bool global = false, uint8_t gen_egreso = 1, uint8_t egreso_bco = 0,
                       uint8_t detalle = 0, const std::string& cta_bco = "123-456") {
    // Both results are emptied first, so that blanks found after a refusal speak for this call and
    // not for an earlier one.
    QMCH.clear();
    DTO.clear();
    DTO.GEN_EGRESO = gen_egreso;
    DTO.EGRESO_BCO = egreso_bco;
    DTO.DETALLE = detalle;
    DTO.BANCO = "01";
    DTO.SUCURSAL = "001";
    DTO.CTA_BCO = cta_bco;
    db::Database& d = *host.ctx.db;
    EXPECT_TRUE(d.begin(kTablas, 1000).ok);
    // Both buffers are cleared because contab_orden takes the order for a global one when
    // CIG.CNSCIG is blank. A plain order left over from an earlier call would be posted in place
    // of the global one.
    host.ctx.Access_CIG.clear();
    host.ctx.Access_CIGT.clear();
    if (global)
      host.ctx.CIGT.CNSCIGT = cns, host.ctx.Access_CIGT.fetch();
    else
      host.ctx.CIG.CNSCIG = cns, host.ctx.Access_CIG.fetch();
    std::vector<host::QCIG_t> qcig;
    db::ResultSet rs;
    // DISTINCT lists an order once however many lines it has: OP-1 has two in CIGD. For a global
    // order the same query finds, through CNSCIGT, the plain orders it groups.
    d.execute(std::string("SELECT DISTINCT CNSCIG FROM CIGD WHERE ") + (global ? "CNSCIGT" : "CNSCIG") + " = " +
                  d.backend().placeholder(1) + " ORDER BY CNSCIG",
              {db::Param::utf8(cns)}, &rs);
    for (const auto& r : rs.rows) {
      host::QCIG_t q;
      q.CNSCIG = r[0].value_or("");
      qcig.push_back(q);
    }
    uint8_t r = services::contab_orden(host.ctx, qcig, QMCH, DTO);
    EXPECT_TRUE(d.commit().ok);
    return r;
  }
  // The rows of a query (testing_support::Host::query_text).
  std::string valor(const std::string& sql) { return host.query_text(sql); }
  // Everything a posting writes, as one text.
  std::string huella() {
    // The row counts show anything inserted, and the values after them show updates to rows that
    // were already there, such as the last cheque, the invoices' payments and the posted marks.
    // Equal texts before and after a refusal are how the tests tell that it wrote nothing.
    std::string h;
    for (const char* t : {"MCH", "MBC", "MBCD", "MCP", "CIGH", "CBTN"}) h += std::to_string(host.count(t)) + "/";
    return h + valor("SELECT ULT_CHEQUE FROM BCT ORDER BY CTA_BCO") + "/" + valor("SELECT SUM(ACUM_PAG) FROM FCT") +
           "/" + valor("SELECT CONTABILIZADO, N_EGRESO, CNSMBC FROM CIG ORDER BY CNSCIG") + "/" +
           valor("SELECT CONTABILIZADO FROM CIGT ORDER BY CNSCIGT");
  }
};

// Follows OP-1 through the tables the posting writes. The first check is an ASSERT because the
// later ones would only repeat the failure if the order had been refused.
TEST_F(Contab, PostsTheDisbursementOfAPlainOrder) {
  ASSERT_EQ(contabilizar("OP-1"), 0) << testing::PrintToString(host.errors());
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(DTO.N_CBTE.str(), "00000001");
  EXPECT_EQ(DTO.N_CHEQUE.str(), "1001");
  EXPECT_EQ(valor("SELECT ULT_CHEQUE FROM BCT WHERE CTA_BCO = '123-456'"), "1001");
  // query_text puts "|" between columns and "," between rows. The blank middle column is the
  // account: the company's own numbering is a CBTN row without one, and this posting created it.
  EXPECT_EQ(valor("SELECT COMPANIA, CTA_BCO, ULTIMO FROM CBTN"), "01||1");

  // One debit per paid invoice, one credit to the bank for the total.
  ASSERT_EQ(QMCH.size(), 3u);
  EXPECT_EQ(host.count("MCH"), 3);
  // The credit row expects no third party because DETALLE is 0 here; with DETALLE at 1 it carries
  // the supplier too.
  const struct {
    const char *tipo, *cuenta, *ref, *tercero;
    double valor;
  } filas[] = {{"D", "220505", "FE-1", "P1", 1000}, {"D", "220510", "FE-2", "P1", 500}, {"C", "111005", "", "", 1500}};
  for (size_t i = 0; i < 3; ++i) {
    const host::MCH_t& m = QMCH[i];
    EXPECT_EQ(m.TIPO.str(), filas[i].tipo) << i;
    EXPECT_EQ(m.CUENTA.str(), filas[i].cuenta) << i;
    EXPECT_EQ(m.REFERENCIA2.str(), filas[i].ref) << i;
    EXPECT_EQ(m.IDTERCERO.str(), filas[i].tercero) << i;
    // Exact comparison of doubles holds here because the amounts are whole numbers.
    EXPECT_EQ(m.VALOR, filas[i].valor) << i;
    EXPECT_EQ(m.MCPCNS.str(), "OP-1");
    EXPECT_EQ(m.COMPANIA.str(), "01");
    EXPECT_EQ(m.ANO.str() + m.MES.str(), "202403");
    EXPECT_EQ(m.FECHACTABLE, text::date_from_ymd(2024, 3, 5));
    EXPECT_EQ(m.COMPROBANTE.str(), services::kComprobanteEgreso);
    EXPECT_EQ(m.DOCUMENTO.str(), "00000001");
    EXPECT_EQ(m.N_CHEQUE.str(), "1001");
    EXPECT_EQ(m.BANCO_G.str() + " " + m.CTA_BCO_G.str(), "01 123-456");
    EXPECT_EQ(m.USUARIO.str(), "ana");
    EXPECT_EQ(m.PROGRAMA.str(), "TRV07");
    EXPECT_GT(m.FECHA_MDF.date, 0);
  }
  EXPECT_EQ(valor("SELECT COUNT(*) FROM MCH WHERE MCPCNS = 'OP-1' AND TIPO = 'D' AND REFERENCIA2 = 'FE-2' AND "
                  "VALOR = 500"),
            "1")
      << "the rows handed back are the rows written";

  // The order already counts among the invoice's payments: the posting leaves the invoice alone.
  EXPECT_EQ(valor("SELECT ACUM_PAG FROM FCT WHERE CNSFCT = 'F-1'"), "0");
  EXPECT_EQ(valor("SELECT ACUM_PAG FROM FCT WHERE CNSFCT = 'F-2'"), "300");

  // The movement, ready to be reprinted with the voucher's rows in the voucher's order.
  EXPECT_EQ(valor("SELECT BANCO, CTA_BCO, N_CHEQUE, IDTERCERO, VALOR, IMPRESO, N_CBTE, MCPCNS, FECHA FROM MBC WHERE "
                  "CNSMBC = 'OP-1'"),
            "01|123-456|1001|P1|1500|0|00000001|OP-1|2024-03-05");
  // The movement's lines start with the bank credit and the debits follow, while QMCH has the
  // credit last. Code that pairs the two lists by position would mismatch them.
  EXPECT_EQ(valor("SELECT ITEM, TIPO, CUENTA, VALOR FROM MBCD WHERE CNSMBC = 'OP-1' ORDER BY ITEM"),
            "1|C|111005|1500,2|D|220505|1000,3|D|220510|500");

  // The movement takes the order's key as its own, so CNSMBC is OP-1 and not a number from a
  // counter.
  EXPECT_EQ(valor("SELECT CONTABILIZADO, N_EGRESO, CNSMBC FROM CIG WHERE CNSCIG = 'OP-1'"), "1|00000001|OP-1");
  EXPECT_EQ(valor("SELECT COMPROBANTE, DOCUMENTO, VALOR, IDTERCERO FROM MCP WHERE MCPCNS = 'OP-1'"),
            "EGRESO|00000001|1500|P1");
  EXPECT_EQ(valor("SELECT CNSCIG, EVENTO FROM CIGH"), "OP-1|CONTABILIZADA EN EGRESO 00000001 CHEQUE 1001");
}

// Each order added here breaks one rule, and the expected text shows which check answered.
TEST_F(Contab, RefusedOrdersWriteNothingButOneErrorRow) {
  host.order("OP-Z", "P1", 0);
  host.order("OP-N", "P1", -5);
  // The line matches the order's -5, so the total agrees and the refusal can only come from the
  // sign.
  host.line("OP-N", "F-1", "FE-1", -5);
  host.order("OP-S", "P1", 1000);
  // One cent short of 1000 is enough to refuse the order: the totals are compared to the cent.
  host.line("OP-S", "F-1", "FE-1", 999.99);
  host.order("OP-T", "P1", 100);
  // No invoice F-404 is put in the database. The line still adds up to the order, so the posting
  // gets as far as looking for the invoice.
  host.line("OP-T", "F-404", "FE-404", 100);
  // The order's own voucher number is blank, which matters only because its case below passes
  // GEN_EGRESO 0.
  host.order("OP-V", "P1", 100, 2024, 3, 5, " ");
  host.line("OP-V", "F-1", "FE-1", 100);
  host.order("OP-P", "P1", 100);
  host.line("OP-P", "F-1", "FE-1", 100);
  host.database->execute("UPDATE CIG SET CONTABILIZADO = '1' WHERE CNSCIG = 'OP-P'", {});
  const struct {
    const char* cns;
    const char* cta_bco;
    uint8_t gen_egreso;
    const char* error;
  } casos[] = {
      {"OP-P", "123-456", 1, "ERROR ORDEN OP-P YA CONTABILIZADA"},
      {"OP-Z", "123-456", 1, "ERROR ORDEN OP-Z CON VALOR 0.00 NO MAYOR QUE CERO"},
      {"OP-N", "123-456", 1, "ERROR ORDEN OP-N CON VALOR -5.00 NO MAYOR QUE CERO"},
      {"OP-1", "999-000", 1, "ERROR CUENTA BANCARIA 01 999-000 SIN CUENTA CONTABLE PARA ORDEN OP-1"},
      {"OP-1", "555-555", 1, "ERROR CUENTA BANCARIA 01 555-555 SIN CUENTA CONTABLE PARA ORDEN OP-1"},
      {"OP-S", "123-456", 1, "ERROR DETALLE DE ORDEN OP-S SUMA 999.99 Y LA ORDEN VALE 1,000.00"},
      {"OP-T", "123-456", 1, "ERROR COMPROMISO FE-404 NO ENCONTRADA PARA CONTABILIZAR ORDEN OP-T"},
      {"OP-V", "123-456", 0, "ERROR ORDEN OP-V SIN NUMERO DE COMPROBANTE"},
  };
  for (const auto& k : casos) {
    const std::string antes = huella();
    // Error rows pile up from case to case, so the check is that the log grew by exactly one.
    const size_t errores = host.errors().size();
    EXPECT_NE(contabilizar(k.cns, false, k.gen_egreso, 0, 0, k.cta_bco), 0) << k.error;
    EXPECT_EQ(huella(), antes) << k.error;
    auto e = host.errors();
    ASSERT_EQ(e.size(), errores + 1) << k.error;
    EXPECT_EQ(e.back(), k.error);
    EXPECT_TRUE(QMCH.empty());
    EXPECT_TRUE(DTO.N_CBTE.blank());
    EXPECT_TRUE(DTO.N_CHEQUE.blank());
  }
  // Posting outside a transaction is refused too.
  host.ctx.CIG.CNSCIG = "OP-1";
  // The service is called directly because contabilizar() always opens a transaction. OP-1 can be
  // used again here since its earlier refusals left it unposted.
  std::vector<host::QCIG_t> qcig;
  EXPECT_NE(services::contab_orden(host.ctx, qcig, QMCH, DTO), 0);
  EXPECT_EQ(host.errors().back(), "ERROR ORDEN OP-1 SIN TRANSACCION ABIERTA PARA CONTABILIZAR");
}

TEST_F(Contab, AnOrderIsPostedOnce) {
  ASSERT_EQ(contabilizar("OP-1"), 0);
  const std::string antes = huella();
  EXPECT_NE(contabilizar("OP-1"), 0);
  EXPECT_EQ(huella(), antes);
  EXPECT_EQ(host.errors(), std::vector<std::string>{"ERROR ORDEN OP-1 YA CONTABILIZADA"});
}

// The postings run in sequence on purpose: each expected number depends on which counter the
// earlier ones moved.
TEST_F(Contab, VoucherNumbering) {
  for (const char* o : {"OP-2", "OP-3", "OP-4", "OP-5"}) {
    host.invoice(std::string("F") + o, std::string("N") + o, 10, 0);
    host.order(o, "P1", 10, 2024, 3, 5, std::string("V") + o);
    host.line(o, std::string("F") + o, std::string("N") + o, 10);
  }
  host::CBTN_t c;
  c.COMPANIA = "01";
  c.CTA_BCO = "123-456";
  // ULTIMO is the last number given, so the account's next voucher is 42. OP-1 and OP-2 pass over
  // this row because EGRESO_BCO is 0 for them.
  c.ULTIMO = 41;
  host.put(host::defs::CBTN, c);
  ASSERT_EQ(contabilizar("OP-1"), 0);
  EXPECT_EQ(DTO.N_CBTE.str(), "00000001") << "the company's numbering starts at 1";
  ASSERT_EQ(contabilizar("OP-2"), 0);
  EXPECT_EQ(DTO.N_CBTE.str(), "00000002");
  ASSERT_EQ(contabilizar("OP-3", false, 1, 1), 0);
  EXPECT_EQ(DTO.N_CBTE.str(), "00000042") << "the bank account's own numbering";
  // With GEN_EGRESO 0 no counter moves: the company's stays at 2, which is why OP-5 gets 3
  // afterwards.
  ASSERT_EQ(contabilizar("OP-4", false, 0), 0);
  EXPECT_EQ(DTO.N_CBTE.str(), "VOP-4") << "the order's own number";
  // The movement does not hold the voucher as DTO gives it: VOP-4 is written as 4, whereas
  // 00000001 in the first test goes in unchanged.
  EXPECT_EQ(valor("SELECT N_CBTE FROM MBC WHERE CNSMBC = 'OP-4'"), "4");
  ASSERT_EQ(contabilizar("OP-5"), 0);
  EXPECT_EQ(DTO.N_CBTE.str(), "00000003");
  // Five postings from 1000 end at 1005, so OP-3 and OP-4 took a cheque too although their
  // vouchers were numbered elsewhere.
  EXPECT_EQ(DTO.N_CHEQUE.str(), "1005") << "one cheque per order from the chequebook";
}

TEST_F(Contab, ChequeNumberCarriedByTheLinesIsUsedAndTheChequebookMovesPastIt) {
  // Only one of OP-1's two lines gets a number, and that is enough: it becomes the number of the
  // order's single cheque.
  host.database->execute("UPDATE CIGD SET N_CHEQUE = '2000' WHERE CNSFCT = 'F-2'", {});
  ASSERT_EQ(contabilizar("OP-1"), 0);
  EXPECT_EQ(DTO.N_CHEQUE.str(), "2000");
  EXPECT_EQ(valor("SELECT ULT_CHEQUE FROM BCT WHERE CTA_BCO = '123-456'"), "2000");
  host.invoice("F-9", "FE-9", 10, 0);
  host.order("OP-9", "P1", 10);
  // The number is handed back as written, leading zero included, but weighed against the
  // chequebook by its value: 500 is below 2000.
  host.line("OP-9", "F-9", "FE-9", 10, "CH", "01", "001", "123-456", "0500");
  ASSERT_EQ(contabilizar("OP-9"), 0);
  EXPECT_EQ(DTO.N_CHEQUE.str(), "0500");
  EXPECT_EQ(valor("SELECT ULT_CHEQUE FROM BCT WHERE CTA_BCO = '123-456'"), "2000") << "an older number moves nothing";
}

// Two postings whose lines carry their own numbers, the second committing
// after the first has read the account and before it holds the chequebook:
// the chequebook ends at the higher number taken, never back at the lower
// (it stepped back, and the next cheque was refused until chequebook --next).
TEST_F(Contab, ACarriedNumberNeverMovesTheChequebookBackBelowOneTakenMeanwhile) {
  if (host.database->backend().kind() == "sqlite")
    GTEST_SKIP() << "SQLite holds the whole file for the posting's transaction: no other posting comes in between";
  const struct {
    const char* first;  // posted here, its number compared with the chequebook under the hold
    const char* other;  // posted and committed on another connection meanwhile
    // In the first round the chequebook has reached 6000 when the posting of 5000 holds it, so it
    // must stay. In the second it starts at 6000, goes to 7000 through the other posting, and must
    // still rise to 8000.
    const char* last;   // the chequebook afterwards: the higher of the two
  } races[] = {{"5000", "6000", "6000"}, {"8000", "7000", "8000"}};
  for (const auto& k : races) {
    SCOPED_TRACE(std::string(k.first) + " against " + k.other);
    for (const char* n : {k.first, k.other}) {
      const std::string o = std::string("OP-") + n;
      host.invoice("F" + o, "N" + o, 10, 0);
      host.order(o, "P1", 10);
      host.line(o, "F" + o, "N" + o, 10, "CH", "01", "001", "123-456", n);
    }
    // The other posting runs, to its commit, as this one is about to hold the chequebook.
    bool other_done = false;
    // The callback sees the statements of the watched connection and waits for the one that locks
    // the account's row, a SELECT on BCT with FOR UPDATE. Changing that statement's wording in the
    // service would leave the race unprovoked, which the check of other_done reports.
    auto watched = testing_support::watched_connection(host.address, [&](const std::string& statement) {
      if (other_done || statement.find("FROM BCT") == std::string::npos ||
          statement.find("FOR UPDATE") == std::string::npos)
        return;
      other_done = true;
      // The other posting needs its own thread, connection and context because the order travels
      // in the thread's row buffers. The join keeps the first posting waiting until the other has
      // committed.
      std::thread([&] {
        auto other = host.connect();
        host::Context ctx;
        ctx.attach(other.get());
        ctx.G = &host.G;
        host::current() = &ctx;
        ASSERT_TRUE(other->begin(kTablas, 1000).ok);
        ctx.CIG.CNSCIG = std::string("OP-") + k.other;
        ctx.Access_CIG.fetch();
        std::vector<host::QCIG_t> qcig(1);
        qcig[0].CNSCIG = std::string("OP-") + k.other;
        std::vector<host::MCH_t> qmch;
        // A copy, because the fixture's DTO belongs to the posting that is waiting. It already
        // names the same bank account, which is what makes the two compete.
        host::DTO_t dto = DTO;
        EXPECT_EQ(services::contab_orden(ctx, qcig, qmch, dto), 0);
        EXPECT_TRUE(other->commit().ok);
      }).join();
    });
    host.ctx.attach(watched.get());
    EXPECT_EQ(contabilizar(std::string("OP-") + k.first), 0);
    // The host's own connection is put back before the checks, and before the watched one is
    // destroyed at the end of the round.
    host.ctx.attach(host.database.get());
    EXPECT_TRUE(other_done);
    EXPECT_EQ(DTO.N_CHEQUE.str(), k.first);
    EXPECT_EQ(valor(std::string("SELECT N_CHEQUE FROM MBC WHERE CNSMBC = 'OP-") + k.other + "'"), k.other);
    EXPECT_EQ(valor("SELECT ULT_CHEQUE FROM BCT WHERE CTA_BCO = '123-456'"), k.last);
  }
  // The next cheque from the chequebook follows the highest number taken.
  ASSERT_EQ(contabilizar("OP-1"), 0);
  EXPECT_EQ(DTO.N_CHEQUE.str(), "8001");
  // gtest evaluates the streamed message only when the check fails, so the first element is read
  // only if the list has one.
  EXPECT_TRUE(host.errors().empty()) << host.errors()[0];
}

// The chequebook's last form taken by another run after this posting read
// the account: a database server refuses to count past its column, and the
// order is refused with the full chequebook's row, not the server's overflow.
TEST_F(Contab, TheLastFormTakenMeanwhileRefusesTheOrderWithTheFullChequebooksRow) {
  if (host.database->backend().kind() == "sqlite")
    GTEST_SKIP() << "SQLite holds the whole file for the posting's transaction: no other posting comes in between";
  // One below the largest 32-bit signed integer: the posting reads an account with a single form
  // left.
  ASSERT_TRUE(host.database->execute("UPDATE BCT SET ULT_CHEQUE = 2147483646 WHERE CTA_BCO = '123-456'", {}).ok);
  bool taken = false;
  auto watched = testing_support::watched_connection(host.address, [&](const std::string& statement) {
    // The last form is taken just before the increment runs, after the posting's own reading has
    // passed. The flag lets this happen once.
    if (taken || statement.find("UPDATE BCT SET ULT_CHEQUE = ULT_CHEQUE + 1") == std::string::npos) return;
    taken = true;
    EXPECT_TRUE(host.connect()->execute("UPDATE BCT SET ULT_CHEQUE = 2147483647 WHERE CTA_BCO = '123-456'", {}).ok);
  });
  host.ctx.attach(watched.get());
  EXPECT_NE(contabilizar("OP-1"), 0);
  host.ctx.attach(host.database.get());
  EXPECT_TRUE(taken);
  EXPECT_EQ(host.errors(), std::vector<std::string>{"ERROR CHEQUERA DE LA CUENTA 01 123-456 LLENA: NO HAY CHEQUE "
                                                    "DESPUES DEL 2147483647 PARA ORDEN OP-1"});
  EXPECT_EQ(host.count("MBC") + host.count("MCH"), 0) << "nothing posted";
  EXPECT_EQ(valor("SELECT ULT_CHEQUE FROM BCT WHERE CTA_BCO = '123-456'"), "2147483647");
}

TEST_F(Contab, DetailPerThirdPartyPutsTheSupplierOnEveryLine) {
  ASSERT_EQ(contabilizar("OP-1", false, 1, 0, 1), 0);
  ASSERT_EQ(QMCH.size(), 3u);
  for (const auto& m : QMCH) EXPECT_EQ(m.IDTERCERO.str(), "P1") << m.TIPO.str();
}

TEST_F(Contab, GlobalOrderPostsAndMarksEveryPlainOrderItGroups) {
  // The 300 is the sum of the two plain orders of 150 below, whose lines name G-1 in their last
  // argument.
  host.global_order("G-1", "P1", 300, 2024, 4, 1, "000201");
  for (const char* o : {"OP-A", "OP-B"}) {
    host.invoice(std::string("F") + o, std::string("N") + o, 150, 0);
    host.order(o, "P1", 150);
    host.line(o, std::string("F") + o, std::string("N") + o, 150, "CH", "01", "001", "123-456", "", "G-1");
  }
  // One posted order is enough to refuse the whole group; the unchanged text of huella() shows
  // that OP-A was not marked on the way.
  host.database->execute("UPDATE CIG SET CONTABILIZADO = '1' WHERE CNSCIG = 'OP-B'", {});
  const std::string antes = huella();
  EXPECT_NE(contabilizar("G-1", true), 0);
  EXPECT_EQ(huella(), antes);
  EXPECT_EQ(host.errors().back(), "ERROR ORDEN OP-B DE LA ORDEN GLOBAL G-1 YA CONTABILIZADA");

  host.database->execute("UPDATE CIG SET CONTABILIZADO = '' WHERE CNSCIG = 'OP-B'", {});
  ASSERT_EQ(contabilizar("G-1", true), 0) << testing::PrintToString(host.errors());
  ASSERT_EQ(QMCH.size(), 3u);
  for (const auto& m : QMCH) EXPECT_EQ(m.MCPCNS.str(), "G-1");
  // Both plain orders point to the one movement of the global order, so CNSMBC is G-1 and not
  // their own key.
  EXPECT_EQ(valor("SELECT CNSCIG, CONTABILIZADO, CNSMBC FROM CIG WHERE CNSCIG IN ('OP-A', 'OP-B') ORDER BY CNSCIG"),
            "OP-A|1|G-1,OP-B|1|G-1");
  EXPECT_EQ(valor("SELECT CONTABILIZADO, N_EGRESO FROM CIGT WHERE CNSCIGT = 'G-1'"), "1|00000001");
  EXPECT_EQ(host.count("CIGH"), 3);
  EXPECT_NE(contabilizar("G-1", true), 0);
  // By now the plain orders are posted as well, yet the message names the global order: its own
  // mark is checked before theirs.
  EXPECT_EQ(host.errors().back(), "ERROR ORDEN GLOBAL G-1 YA CONTABILIZADA");
}

}  // namespace
