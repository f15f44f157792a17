// The delivery journal and the pending cheques, on a real host database.
#include "services/delivery_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "host/tables.h"
#include "platform/print/print.h"
#include "testing/files.h"
#include "testing/fixture.h"

namespace {

struct Journal : ::testing::Test {
  testing_support::Host host;

  void SetUp() override {
    host.supplier("P1",
                  "Papeler\xED"
                  "a Andina");
  }
  void movement(const std::string& cns, const std::string& cheque, double amount = 1500,
                const std::string& other = "") {
    host::MBC_t m;
    m.CNSMBC = cns;
    m.BANCO = "01";
    m.CTA_BCO = "123-456";
    m.N_CHEQUE = cheque;
    m.IDTERCERO = "P1";
    m.FECHA = text::date_from_ymd(2024, 3, 5);
    m.VALOR = amount;
    m.IMPRESO = "0";
    m.MCPCNS = cns;
    if (!other.empty()) m.OTRO_BENEF = "1", m.BENEFICIARIO = other;
    host.put(host::defs::MBC, m);
  }
  std::vector<std::string> pending() {
    std::vector<services::PendingCheque> out;
    db::Status st = services::pending(*host.database, &out);
    EXPECT_TRUE(st.ok) << st.message;
    std::vector<std::string> s;
    for (const auto& p : out) s.push_back(p.movement + " " + p.cheque + " " + p.payee);
    return s;
  }
  // Only OP-1 (cheque 1001) and OP-2 (1002), never printed.
  void two_movements() {
    ASSERT_TRUE(host.database->execute("DELETE FROM MBC", {}).ok);
    ASSERT_TRUE(host.database->execute("DELETE FROM MBCE", {}).ok);
    movement("OP-1", "1001");
    movement("OP-2", "1002");
  }
  // Another run reprints OP-1's cheque 1001 and prints it.
  void printed_by_another_run() {
    services::Journal other(*host.database, {"RUN-E", "eva", "Pantalla", ""});
    other.page_made(page(1, "OP-1", "1001", true, "MBC"));
    print(other, "job of another run");
  }
  // A print job of the run handed over and accepted, as the printer and the
  // run do it: claimed at the last moment, then confirmed with its job id.
  void print(services::Journal& j, const std::string& job, bool to_file = false) {
    std::string refusal;
    ASSERT_TRUE(j.hand_over(true, "PDF", to_file, to_file ? job : "", &refusal)) << refusal;
    j.printed("PDF", to_file, job);
  }
  host::Deliveries::Page page(int n, const std::string& cns, const std::string& cheque, bool posted = true,
                              const std::string& source = "CIG") {
    host::Deliveries::Page p;
    p.number = n;
    p.source = source;
    p.consecutive = cns;
    p.bank = "01";
    p.account = "123-456";
    p.cheque = cheque;
    p.posted = posted;
    return p;
  }
};

TEST_F(Journal, PendingIsEveryPostedChequeWhoseCurrentNumberHasNoPrint) {
  movement("OP-1", "1001");
  movement("OP-2", "1002", 20, "Otro Beneficiario");
  movement("OP-3", "999");
  EXPECT_EQ(pending(), (std::vector<std::string>{"OP-3 999 Papeler\xED"
                                                 "a Andina",
                                                 "OP-1 1001 Papeler\xED"
                                                 "a Andina",
                                                 "OP-2 1002 Otro Beneficiario"}));
  services::Delivery d;
  d.movement = "OP-1";
  d.cheque = "1001";
  d.medium = services::Medium::PageCopy;  // a page copy is not paper
  ASSERT_TRUE(services::record_delivery(*host.database, d).ok);
  EXPECT_EQ(pending().size(), 3u);
  d.medium = services::Medium::Printer;
  ASSERT_TRUE(services::record_delivery(*host.database, d).ok);
  d.movement = "OP-2";
  d.cheque = "1002";
  d.medium = services::Medium::PrintFile;
  ASSERT_TRUE(services::record_delivery(*host.database, d).ok);
  EXPECT_EQ(pending(), std::vector<std::string>{"OP-3 999 Papeler\xED"
                                                "a Andina"});
  bool yes = false;
  ASSERT_TRUE(services::reached_paper(*host.database, "OP-1", &yes).ok);
  EXPECT_TRUE(yes);
  // A new number (a reissue) has not reached paper, whatever the old one did.
  ASSERT_TRUE(host.database->execute("UPDATE MBC SET N_CHEQUE = '1010' WHERE CNSMBC = 'OP-1'", {}).ok);
  ASSERT_TRUE(services::reached_paper(*host.database, "OP-1", &yes).ok);
  EXPECT_FALSE(yes);
  EXPECT_EQ(pending().size(), 2u);
  // A cancelled cheque is never pending.
  ASSERT_TRUE(host.database->execute("UPDATE MBC SET ANULADO = '1' WHERE CNSMBC = 'OP-1'", {}).ok);
  EXPECT_EQ(pending().size(), 1u);
}

TEST_F(Journal, APrintJobAcceptedJournalsEveryPageAndMarksItsMovementPrinted) {
  movement("OP-1", "1001");
  movement("OP-2", "1002");
  services::Journal j(*host.database, {"RUN-1", "ana", "MetaFile", ""});
  j.page_made(page(1, "OP-1", "1001"));
  j.page_made(page(2, "OP-2", "1002"));
  j.page_copied(2, "out/ch001.wmf");
  EXPECT_EQ(host.count("MBC", "IMPRESO = '1'"), 0) << "a page copy is not paper";
  EXPECT_EQ(j.forms(), std::vector<std::string>{"01 123-456: 1001 to 1002"});
  print(j, "request id is PDF-7 (1 file(s))");
  EXPECT_TRUE(j.failures().empty());
  EXPECT_EQ(host.count("MBC", "IMPRESO = '1'"), 2);
  EXPECT_EQ(host.count("MBCE"), 3);
  EXPECT_EQ(host.count("MBCE", "CNSMBC = 'OP-2' AND MEDIO = 'COPIA' AND COPIA = 'out/ch001.wmf' AND PAGINA = 2"), 1);
  EXPECT_EQ(host.count("MBCE",
                       "CNSMBC = 'OP-1' AND MEDIO = 'IMPRESORA' AND IMPRESORA = 'PDF' AND TRABAJO = "
                       "'request id is PDF-7 (1 file(s))' AND CORRIDA = 'RUN-1' AND USUARIO = 'ana' AND "
                       "DESTINO = 'MetaFile' AND CONTABILIZADO = '1' AND DUPLICADO = '0'"),
            1);
  EXPECT_TRUE(pending().empty());

  // A job that left without its hand-over is not journaled as printed: that is said.
  movement("OP-3", "1003");
  services::Journal unclaimed(*host.database, {"RUN-X", "ana", "MetaFile", ""});
  unclaimed.page_made(page(1, "OP-3", "1003"));
  unclaimed.printed("PDF", false, "job 3");
  ASSERT_EQ(unclaimed.failures().size(), 1u);
  EXPECT_NE(unclaimed.failures()[0].find("left without its hand-over"), std::string::npos) << unclaimed.failures()[0];
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-X'"), 0);
}

TEST_F(Journal, APageOfARunThatOnlyPrintsIsJournaledAndWarnsWhenItsNumberIsTaken) {
  movement("OP-1", "1001");
  services::Journal j(*host.database, {"RUN-2", "ana", "Disco", ""});
  j.page_made(page(1, "OP-7", "1001", false));
  j.page_made(page(2, "OP-8", "1003", false));
  EXPECT_EQ(host.errors(),
            std::vector<std::string>{
                "AVISO CHEQUE 1001 IMPRESO SIN CONTABILIZAR PARA ORDEN OP-7 YA EMITIDO EN LA CUENTA 01 123-456"});
  EXPECT_EQ(j.forms(), std::vector<std::string>{"01 123-456: first 1001, last 1003: 1001, 1003"});
  print(j, "out/cheques", true);
  EXPECT_EQ(host.count("MBCE",
                       "CNSMBC = '' AND CNSCIG = 'OP-8' AND N_CHEQUE = '1003' AND MEDIO = 'ARCHIVO' AND "
                       "ARCHIVO = 'out/cheques' AND CONTABILIZADO = '0'"),
            1);
  EXPECT_EQ(host.count("MBC", "IMPRESO = '1'"), 0) << "the movement of another order is not touched";
}

TEST_F(Journal, AReprintOfAChequeAlreadyOnPaperIsRefusedUnlessItIsADuplicateWithAReason) {
  movement("OP-1", "1001");
  movement("OP-2", "1002");
  std::vector<host::QGCIG_t> sel(1);
  sel[0].CNS = "OP-1";
  sel[0].FUENTE = "MBC";
  std::string why;
  EXPECT_TRUE(services::reprints_allowed(*host.database, sel, false, "", &why)) << why;
  {
    services::Journal j(*host.database, {"RUN-3", "ana", "Pantalla", ""});
    j.page_made(page(1, "OP-1", "1001", true, "MBC"));
    print(j, "job 1");
  }
  EXPECT_FALSE(services::reprints_allowed(*host.database, sel, false, "", &why));
  EXPECT_NE(why.find("movement OP-1: its cheque has already been printed"), std::string::npos) << why;
  EXPECT_FALSE(services::reprints_allowed(*host.database, sel, true, " ", &why)) << "a reason is needed";
  EXPECT_TRUE(services::reprints_allowed(*host.database, sel, true, "form jammed", &why));
  sel.push_back(sel[0]);
  sel[0].CNS = sel[1].CNS = "OP-2";
  EXPECT_FALSE(services::reprints_allowed(*host.database, sel, false, "", &why));
  EXPECT_NE(why.find("selected twice"), std::string::npos) << why;

  services::Journal j(*host.database, {"RUN-4", "ana", "Pantalla", "form jammed"});
  j.page_made(page(1, "OP-1", "1001", true, "MBC"));
  print(j, "job 2");
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-4' AND DUPLICADO = '1' AND MOTIVO = 'form jammed' AND CNSCIG = 'OP-1'"),
            1);
}

// The selected movements are read in groups: a cancelled one is found
// wherever it stands in a long selection.
TEST_F(Journal, ACancelledChequeIsRefusedBeyondTheFirstGroupOfALongSelection) {
  movement("OP-1", "1001");
  ASSERT_TRUE(host.database->execute("UPDATE MBC SET ANULADO = '1' WHERE CNSMBC = 'OP-1'", {}).ok);
  std::vector<host::QGCIG_t> sel(450);
  for (size_t i = 0; i < sel.size(); ++i) {
    sel[i].CNS = "MB-" + std::to_string(i);
    sel[i].FUENTE = "MBC";
  }
  sel.back().CNS = "OP-1";
  std::string why;
  EXPECT_FALSE(services::reprints_allowed(*host.database, sel, true, "form jammed", &why));
  EXPECT_NE(why.find("movement OP-1 is cancelled"), std::string::npos) << why;
}

TEST_F(Journal, AJobIsNotHandedOverWhenItsChequesChangedWhileTheRunWentOn) {
  // What another run or a clerk did between the page and the print job (the
  // preview may wait long for an answer), and what this run then does.
  const struct {
    const char* what;
    const char* meanwhile;  // SQL, or "print" for another run printing the cheque
    const char* reason;     // this run's duplicate reason
    const char* refusal;    // empty: the job goes
  } cases[] = {
      {"nothing", "", "", ""},
      {"printed by another run", "print", "", "movement OP-1: its cheque 1001 reached paper in another run"},
      {"printed by another run, duplicates meant", "print", "form jammed", ""},
      {"reissued", "UPDATE MBC SET N_CHEQUE = '1010', IMPRESO = '0' WHERE CNSMBC = 'OP-1'", "form jammed",
       "movement OP-1 was given cheque number 1010 while this run went on (trv07 reissue): its page shows 1001"},
      {"cancelled", "UPDATE MBC SET ANULADO = '1' WHERE CNSMBC = 'OP-1'", "form jammed",
       "movement OP-1 was cancelled while this run went on: its cheque 1001 is void"},
      {"removed", "DELETE FROM MBC WHERE CNSMBC = 'OP-1'", "", "movement OP-1 was cancelled"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    two_movements();
    services::Journal j(*host.database, {"RUN-5", "ana", "Pantalla", k.reason});
    j.page_made(page(1, "OP-2", "1002"));               // a posted order of this run
    j.page_made(page(2, "OP-1", "1001", true, "MBC"));  // a reprint
    j.page_copied(1, "out/CH001.wmf");
    j.page_copied(2, "out/CH002.wmf");
    if (std::string(k.meanwhile) == "print") {
      printed_by_another_run();
    } else if (*k.meanwhile) {
      ASSERT_TRUE(host.database->execute(k.meanwhile, {}).ok);
    }
    std::string refusal;
    const bool goes = j.hand_over(true, "PDF", false, "", &refusal);
    EXPECT_EQ(goes, !*k.refusal) << refusal;
    if (*k.refusal) {
      EXPECT_EQ(refusal.find(k.refusal), 0u) << refusal;
    }
    // The notice of a cheque found changed is not sent; one found as it was goes.
    std::string what, why;
    EXPECT_FALSE(j.withholds_notice("out/CH001.wmf", &what, &why)) << why;
    EXPECT_EQ(j.withholds_notice("out/CH002.wmf", &what, &why), !goes);
    if (!goes) EXPECT_EQ(what, "cheque 1001 of order OP-1");
    if (!goes) {
      EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-5' AND MEDIO <> 'COPIA'"), 0) << "a job withheld claims nothing";
      continue;
    }
    j.printed("PDF", false, "job 5");
    EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-5' AND MEDIO = 'IMPRESORA'"), 2);
    EXPECT_EQ(
        host.count("MBCE", "CORRIDA = 'RUN-5' AND DUPLICADO = '1' AND MOTIVO = 'form jammed' AND CNSMBC = 'OP-1'"),
        *k.meanwhile ? 1 : 0)
        << "a cheque printed meanwhile is journaled as a duplicate";
  }
}

TEST_F(Journal, TheSecondPageOfAMovementSelectedTwiceIsADuplicateAndANewNumberIsNotMarkedByAnOldPage) {
  movement("OP-1", "1001");
  services::Journal j(*host.database, {"RUN-7", "ana", "Pantalla", "two for the file"});
  j.page_made(page(1, "OP-1", "1001", true, "MBC"));
  j.page_made(page(2, "OP-1", "1001", true, "MBC"));
  print(j, "job 7");
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-7' AND DUPLICADO = '0' AND PAGINA = 1"), 1);
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-7' AND DUPLICADO = '1' AND PAGINA = 2"), 1);

  // An order and its own movement in one run without duplicates: two papers
  // of one number, so nothing is handed over.
  movement("OP-2", "1002");
  services::Journal both(*host.database, {"RUN-9", "ana", "Pantalla", ""});
  both.page_made(page(1, "OP-2", "1002"));
  both.page_made(page(2, "OP-2", "1002", true, "MBC"));
  std::string refusal;
  EXPECT_FALSE(both.hand_over(true, "PDF", false, "", &refusal));
  EXPECT_EQ(refusal.find("movement OP-2: its cheque 1002 is on two pages of this run"), 0u) << refusal;
  both.withdrawn();
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-9'"), 0);

  // A page of the old number reaching paper does not mark the movement's
  // new number printed (a reissue between the last check and the print
  // system's answer).
  movement("OP-3", "1003");
  services::Journal late(*host.database, {"RUN-8", "ana", "Pantalla", ""});
  late.page_made(page(1, "OP-3", "1003", true, "MBC"));
  ASSERT_TRUE(late.hand_over(true, "PDF", false, "", &refusal)) << refusal;
  ASSERT_TRUE(host.database->execute("UPDATE MBC SET N_CHEQUE = '1010', IMPRESO = '0' WHERE CNSMBC = 'OP-3'", {}).ok);
  late.printed("PDF", false, "job 8");
  EXPECT_EQ(host.count("MBC", "CNSMBC = 'OP-3' AND IMPRESO = '1'"), 0);
}

TEST_F(Journal, OfTwoRunsAboutToPrintOneChequeTheFirstToHandItOverPrintsIt) {
  movement("OP-1", "1001");
  services::Journal first(*host.database, {"RUN-A", "ana", "Pantalla", ""});
  services::Journal second(*host.database, {"RUN-B", "eva", "Pantalla", ""});
  first.page_made(page(1, "OP-1", "1001", true, "MBC"));
  second.page_made(page(1, "OP-1", "1001", true, "MBC"));
  std::string refusal;
  ASSERT_TRUE(first.hand_over(true, "PDF", false, "", &refusal)) << refusal;
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-A' AND MEDIO = 'IMPRESORA' AND TRABAJO = '(ENTREGA SIN CONFIRMAR)'"), 1)
      << "journaled before the job leaves";
  EXPECT_TRUE(pending().empty()) << "a cheque handed over may be on paper";
  EXPECT_FALSE(second.hand_over(true, "PDF", false, "", &refusal));
  EXPECT_EQ(refusal.find("movement OP-1: its cheque 1001 reached paper in another run"), 0u) << refusal;
  second.withdrawn();
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-A'"), 1) << "another run's rows stay";

  // The job did not go: its rows go, and the cheque is pending again.
  first.withdrawn();
  EXPECT_EQ(host.count("MBCE"), 0);
  EXPECT_EQ(pending().size(), 1u);
  ASSERT_TRUE(second.hand_over(true, "PDF", false, "", &refusal)) << refusal;
  second.printed("PDF", false, "request id is PDF-9 (1 file(s))");
  EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-B' AND TRABAJO = 'request id is PDF-9 (1 file(s))'"), 1);
  EXPECT_EQ(host.count("MBCE"), 1) << "confirmed, not journaled twice";
  EXPECT_EQ(host.count("MBC", "IMPRESO = '1'"), 1);
  second.withdrawn();
  EXPECT_EQ(host.count("MBCE"), 1) << "a job confirmed is not withdrawn";
}

// The pages of a print job: `while_drawn` runs when the first page is drawn,
// and its false makes that page fail.
class JobPages : public report::PageSource {
 public:
  explicit JobPages(std::function<bool()> while_drawn) : while_drawn_(std::move(while_drawn)), pages_(2) {}
  size_t count() const override { return pages_.size(); }
  report::Status page(size_t i, report::Page* out) const override {
    if (i == 0 && !drawn_) {
      drawn_ = true;
      if (!while_drawn_()) return report::Status::Error("the page cannot be read");
    }
    *out = pages_[i];
    return report::Status::OK();
  }

 private:
  std::function<bool()> while_drawn_;
  std::vector<report::Page> pages_;
  mutable bool drawn_ = false;
};

TEST_F(Journal, AJobClaimsItsChequesOnlyWhenItIsDrawnWholeAndAboutToLeave) {
  // While the job is drawn its cheques are pending, and a job that fails or
  // is withheld before it leaves leaves them so, without journal rows: as a
  // run killed while drawing a long job does.
  const struct {
    const char* what;
    const char* while_drawn;  // SQL, "print" for another run printing OP-1, "fail" for a page that fails
    const char* refusal;      // empty: the job goes
  } cases[] = {
      {"the job goes", "", ""},
      {"its drawing fails", "fail", ""},
      {"printed by another run while drawn", "print", "movement OP-1: its cheque 1001 reached paper in another run"},
      {"reissued while drawn", "UPDATE MBC SET N_CHEQUE = '1010' WHERE CNSMBC = 'OP-1'",
       "movement OP-1 was given cheque number 1010"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    two_movements();
    services::Journal j(*host.database, {"RUN-C", "ana", "Pantalla", ""});
    j.page_made(page(1, "OP-1", "1001", true, "MBC"));
    j.page_made(page(2, "OP-2", "1002"));
    testing_support::TempDir spool;
    print::Printer printer("PDF");
    printer.set_spool_dir(spool.path());
    std::string refusal;
    printer.set_hand_over([&](bool leaving) { return j.hand_over(leaving, "PDF", false, "", &refusal); });
    std::vector<std::string> pending_while_drawn;
    int rows_while_drawn = -1;
    JobPages pages([&] {
      pending_while_drawn = pending();
      rows_while_drawn = host.count("MBCE");
      if (std::string(k.while_drawn) == "print") {
        printed_by_another_run();
      } else if (std::string(k.while_drawn) != "fail" && *k.while_drawn) {
        EXPECT_TRUE(host.database->execute(k.while_drawn, {}).ok);
      }
      return std::string(k.while_drawn) != "fail";
    });
    const print::Status st = printer.print(pages);
    EXPECT_EQ(pending_while_drawn.size(), 2u) << "pending while the job is drawn";
    EXPECT_EQ(rows_while_drawn, 0);
    const bool goes = !*k.while_drawn;
    EXPECT_EQ(st.ok, goes) << st.message;
    EXPECT_EQ(refusal.find(k.refusal), 0u) << refusal;
    if (goes) {
      j.printed("PDF", false, printer.last_job());
      EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-C' AND TRABAJO <> '(ENTREGA SIN CONFIRMAR)'"), 2);
      EXPECT_TRUE(pending().empty());
      continue;
    }
    // Not withdrawn: as a run that dies here leaves it.
    EXPECT_EQ(host.count("MBCE", "CORRIDA = 'RUN-C'"), 0);
    EXPECT_EQ(pending().size(), std::string(k.while_drawn) == "print" ? 1u : 2u);
    EXPECT_TRUE(std::filesystem::is_empty(spool.path()));
  }
}

}  // namespace
