// The cheque register through the trv07 program, on SQLite or (TRV07_TEST_PG)
// PostgreSQL: one cheque number once per paying account, what reached paper,
// spoiled forms, cancelled cheques and the bank's list.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "services/cheque_register.h"
#include "services/host_services.h"
#include "testing/files.h"
#include "testing/fixture.h"
#include "testing/programs.h"
#include "testing/run_fixture.h"
#include "testing/watched_backend.h"
#include "tests/register/trv07_runs.h"

namespace {

using testing_support::Host;
using testing_support::read_file;

using register_tests::Result;

struct Register : ::testing::Test {
  Host h;
  register_tests::Trv07Runs trv07{h.dir};

  // The standard site: its account 01 123-456 (last cheque 1000, so the first
  // form is 1001), ledger accounts 111005 and 220505 and supplier P1 are what
  // these tests read back. P1's address goes unused: no run here e-mails its pages.
  // The clerk ana may run the batch by herself; the login running the tests
  // corrects the register.
  void SetUp() override {
    cheques_test::standard_site(h);
    h.variable(services::kVarUsuarioPorOpcion, "1");
    h.grant_run("ana");
    h.grant_run(testing_support::login_name());
  }

  // An order of P1 of one line paying one invoice, its cheque number carried by the line when given.
  void order(const std::string& cns, double amount, const std::string& cheque = "") {
    cheques_test::order_with_lines(h, cns, "P1", {{cns, amount}}, "", cheque);
  }

  // A run of the batch, as the demo's clerk, answering the preview.
  Result run(std::vector<std::string> entries, bool print = false, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"run", "--db", h.address, "--user", "ana", "--output", h.dir.file("o/cheques")};
    if (print) {
      a.insert(a.end(), {"--print", "--spool-dir", h.dir.path()});
    } else {
      a.push_back("--no-print");
    }
    a.insert(a.end(), more.begin(), more.end());
    a.insert(a.end(), entries.begin(), entries.end());
    return trv07(a);
  }
  std::string value(const std::string& sql) { return h.query_utf8(sql); }
  std::string cheque_of(const std::string& movement) {
    return value("SELECT N_CHEQUE FROM MBC WHERE CNSMBC = '" + movement + "'");
  }
  std::string pending() { return trv07({"pending", "--db", h.address}).output; }
};

TEST_F(Register, ANumberIsUsedOncePerAccountAndTheChequebookFollowsTheForms) {
  order("OP-1", 100, "500");
  order("OP-2", 200, "500");    // the same number on the same account: refused
  order("OP-3", 300, "1005");   // ahead of the chequebook: the chequebook moves up to it
  order("OP-4", 400);           // the chequebook's next: 1006
  order("OP-5", 500, " 1005");  // blanks in front: the same form, refused
  order("OP-6", 600, "01005");  // zeros in front: the same form for the bank, refused
  Result r = run({"OP-1", "OP-2", "OP-3", "OP-4", "OP-5", "OP-6"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(cheque_of("OP-1"), "500");
  EXPECT_EQ(cheque_of("OP-2"), "");
  EXPECT_EQ(cheque_of("OP-3"), "1005");
  EXPECT_EQ(cheque_of("OP-4"), "1006");
  EXPECT_EQ(cheque_of("OP-5"), "");
  EXPECT_EQ(cheque_of("OP-6"), "");
  EXPECT_EQ(h.errors(),
            (std::vector<std::string>{"ERROR CHEQUE 500 YA EMITIDO EN LA CUENTA 01 123-456 PARA ORDEN OP-2",
                                      "ERROR CHEQUE 1005 YA EMITIDO EN LA CUENTA 01 123-456 PARA ORDEN OP-5",
                                      "ERROR CHEQUE 01005 YA EMITIDO EN LA CUENTA 01 123-456 PARA ORDEN OP-6"}));
  EXPECT_EQ(h.count("MCH", "MCPCNS = 'OP-2'"), 0) << "nothing of the refused order is written";
  // The forms to load, before the preview's question and in the summary.
  EXPECT_NE(r.output.find("cheque forms to load: 01 123-456: first 500, last 1006: 500, 1005, 1006"), std::string::npos)
      << r.output;
}

// Zeros in front make no other form in either direction: a number another
// program wrote with zeros holds the plain number too, for a line's number
// and for void, and a number that is free is posted as the line writes it.
TEST_F(Register, ANumberWithZerosInFrontAndItsPlainFormAreOneForm) {
  for (const char* sql : {"INSERT INTO MBC (CNSMBC, BANCO, CTA_BCO, N_CHEQUE) VALUES ('X-1', '01', '123-456', '01005')",
                          "INSERT INTO MBCA (BANCO, CTA_BCO, N_CHEQUE, CNSMBC, CLASE) VALUES ('01', '123-456', "
                          "'001007', '', 'V')"})
    ASSERT_TRUE(h.database->execute(sql, {}).ok) << sql;
  const struct {
    const char* order;
    const char* carried;
    const char* posted;  // the movement's number, "" when refused
    const char* error;   // the order's error row, "" when posted
  } cases[] = {
      {"OP-1", "1005", "", "ERROR CHEQUE 1005 YA EMITIDO EN LA CUENTA 01 123-456 PARA ORDEN OP-1"},
      {"OP-2", "005", "", ""},  // 5 is free: its own form
      {"OP-3", "1007", "", "ERROR CHEQUE 1007 ANULADO EN LA CUENTA 01 123-456 PARA ORDEN OP-3"},
      {"OP-4", "07", "", ""},
      {"OP-5", "0001005", "", "ERROR CHEQUE 0001005 YA EMITIDO EN LA CUENTA 01 123-456 PARA ORDEN OP-5"},
      {"OP-6", "01009", "01009", ""},  // free: posted as written
  };
  std::vector<std::string> orders, errors;
  int amount = 100;
  for (const auto& k : cases) {
    order(k.order, amount += 100, k.carried);
    orders.push_back(k.order);
    if (*k.error) errors.push_back(k.error);
  }
  Result r = run(orders);
  EXPECT_EQ(r.status, 0) << r.output;
  for (const auto& k : cases)
    EXPECT_EQ(cheque_of(k.order), *k.error ? "" : (*k.posted ? k.posted : k.carried)) << k.order;
  EXPECT_EQ(h.errors(), errors);

  // void: the plain number of a form held or voided with zeros is refused.
  for (const char* number : {"1005", "1007", "1009"}) {
    Result v = trv07({"void", "--db", h.address, "--bank", "01", "--account", "123-456", number, "--reason", "x"});
    EXPECT_EQ(v.status, 1) << number << ": " << v.output;
  }
  EXPECT_EQ(h.count("MBCA"), 1);
  EXPECT_EQ(trv07({"void", "--db", h.address, "--bank", "01", "--account", "123-456", "1011", "--reason", "x"}).status,
            0);
}

TEST_F(Register, AVoidedFormIsPassedOverAndAHeldNextNumberIsRefusedWithItsRow) {
  Result v =
      trv07({"void", "--db", h.address, "--bank", "01", "--account", "123-456", "1001", "1002", "--reason", "atasco"});
  ASSERT_EQ(v.status, 0) << v.output;
  order("OP-1", 100);
  EXPECT_EQ(run({"OP-1"}).status, 0);
  EXPECT_EQ(cheque_of("OP-1"), "1003");
  // A number held by a movement another program wrote is never skipped in silence.
  ASSERT_TRUE(h.database
                  ->execute("INSERT INTO MBC (CNSMBC, BANCO, CTA_BCO, N_CHEQUE) VALUES ('X-9', '01', "
                            "'123-456', '1004')",
                            {})
                  .ok);
  order("OP-2", 200);
  EXPECT_EQ(run({"OP-2"}).status, 0);
  EXPECT_EQ(cheque_of("OP-2"), "");
  EXPECT_EQ(h.errors(),
            std::vector<std::string>{"ERROR SIGUIENTE CHEQUE 1004 DE LA CUENTA 01 123-456 YA EMITIDO PARA ORDEN OP-2"});
  EXPECT_EQ(value("SELECT ULT_CHEQUE FROM BCT"), "1003") << "the refused order moved nothing";
  // The clerk moves the chequebook on past the number used elsewhere, never back nor onto a used one.
  const std::vector<std::string> book = {"chequebook", "--db", h.address, "--bank", "01", "--account", "123-456"};
  auto chequebook = [&](std::vector<std::string> more) {
    std::vector<std::string> a = book;
    a.insert(a.end(), more.begin(), more.end());
    return trv07(a);
  };
  Result c = chequebook({});
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.output.find("next form 1004"), std::string::npos) << c.output;
  EXPECT_EQ(chequebook({"--next", "1004"}).status, 1) << "1004 is used by X-9";
  EXPECT_EQ(chequebook({"--next", "1002"}).status, 1) << "never back";
  EXPECT_EQ(value("SELECT ULT_CHEQUE FROM BCT"), "1003");
  c = chequebook({"--next", "1005"});
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_NE(c.output.find("next form 1005 (was 1004; 1004 left unused)"), std::string::npos) << c.output;
  EXPECT_EQ(run({"OP-2"}).status, 0);
  EXPECT_EQ(cheque_of("OP-2"), "1005");

  // Refusals of void: a used number, a voided one, an unknown account; nothing changes.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refusals[] = {
      {{"--bank", "01", "--account", "123-456", "1003"}, "already used by movement OP-1"},
      {{"--bank", "01", "--account", "123-456", "1009", "1001"}, "1001 is already voided"},
      {{"--bank", "01", "--account", "999", "1009"}, "no such bank account"},
      {{"--bank", "01", "--account", "123-456", "1009", "1009"}, "given twice"},
      // Numbers the chequebook would never reach, so never pass over.
      {{"--bank", "01", "--account", "123-456", " 1009"}, "\" 1009\": the number of a form, in digits"},
      {{"--bank", "01", "--account", "123-456", "1009", "01010"}, "\"01010\": the number of a form"},
      {{"--bank", "01", "--account", "123-456", "-1009"}, "\"-1009\": the number of a form"},
      {{"--bank", "01", "--account", "123-456", "0"}, "\"0\": the number of a form"},
      {{"--bank", "01", "--account", "123-456", "A1009"}, "\"A1009\": the number of a form"},
  };
  for (const auto& k : refusals) {
    std::vector<std::string> a = {"void", "--db", h.address, "--reason", "x"};
    a.insert(a.end(), k.args.begin(), k.args.end());
    Result r = trv07(a);
    EXPECT_EQ(r.status, 1) << k.says;
    EXPECT_NE(r.output.find(k.says), std::string::npos) << r.output;
  }
  EXPECT_EQ(h.count("MBCA"), 2);
}

TEST_F(Register, FourConcurrentRunsOverOneSelectionLeaveNoRepeatedNumber) {
  std::vector<std::string> orders;
  for (int i = 1; i <= 12; ++i) {
    orders.push_back("OC-" + std::to_string(100 + i));
    order(orders.back(), 10 * i, i % 4 == 0 ? std::to_string(2000 + i) : "");
  }
  std::vector<std::unique_ptr<testing_support::Process>> ps;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::string> a = {TRV07_EXE,    "run",      "--db",
                                  h.address,    "--user",   "ana",
                                  "--no-print", "--output", h.dir.file("c" + std::to_string(k) + "/cheques")};
    a.insert(a.end(), orders.begin(), orders.end());
    ps.push_back(std::make_unique<testing_support::Process>(a, h.dir.file("c" + std::to_string(k) + ".txt")));
  }
  for (auto& p : ps) {
    int st = p->wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM MBC"), "12") << "every order posted once";
  EXPECT_EQ(value("SELECT COUNT(DISTINCT N_CHEQUE) FROM MBC"), "12") << "no number given twice";
  EXPECT_EQ(value("SELECT COUNT(*) FROM MBC WHERE N_CHEQUE = '2004' OR N_CHEQUE = '2008' OR N_CHEQUE = '2012'"), "3");
}

TEST_F(Register, RunsRacingForOneNumberLeaveItToOneOrderAndTheOthersGetTheirRow) {
  std::vector<std::unique_ptr<testing_support::Process>> ps;
  for (int k = 1; k <= 4; ++k) order("OR-" + std::to_string(k), 10 * k, "777");
  for (int k = 1; k <= 4; ++k) {
    const std::string n = std::to_string(k);
    ps.push_back(std::make_unique<testing_support::Process>(
        std::vector<std::string>{TRV07_EXE, "run", "--db", h.address, "--user", "ana", "--no-print", "--output",
                                 h.dir.file("r" + n + "/cheques"), "OR-" + n},
        h.dir.file("r" + n + ".txt")));
  }
  for (auto& p : ps) p->wait();
  EXPECT_EQ(value("SELECT COUNT(*) FROM MBC WHERE N_CHEQUE = '777'"), "1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM MCH"), "2") << "only the winner's posting: one debit, one credit";
  const auto errors = h.errors();
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& e : errors)
    EXPECT_NE(e.find("ERROR CHEQUE 777 YA EMITIDO EN LA CUENTA 01 123-456"), std::string::npos) << e;
}

TEST_F(Register, APreviewAnsweredNoLeavesTheChequePendingAndItsSelectionReprintsIt) {
  order("OP-1", 100);
  order("OP-2", 200);
  ASSERT_EQ(run({"OP-1", "OP-2"}).status, 0);
  std::string p = pending();
  EXPECT_NE(p.find("OP-1"), std::string::npos) << p;
  EXPECT_NE(p.find("1001"), std::string::npos) << p;
  EXPECT_NE(p.find("OP-2"), std::string::npos) << p;
  EXPECT_EQ(h.count("MBC", "IMPRESO = '0'"), 2) << "posted, not printed";

  const std::string sel = h.dir.file("pending.sel");
  ASSERT_EQ(trv07({"pending", "--db", h.address, "--selection", sel}).status, 0);
  EXPECT_NE(read_file(sel).find("OP-1\tMBC\nOP-2\tMBC\n"), std::string::npos) << read_file(sel);
  Result r = run({"--selection", sel}, true);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(h.count("MBCE", "MEDIO = 'IMPRESORA'"), 2);
  EXPECT_EQ(h.count("MBC", "IMPRESO = '1'"), 2);
  EXPECT_EQ(pending().find("OP-"), std::string::npos) << pending();

  // Reprinting a cheque already on paper would make a second negotiable one.
  r = run({"OP-1:MBC"}, true);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("movement OP-1: its cheque has already been printed"), std::string::npos) << r.output;
  EXPECT_EQ(h.count("MBCE"), 2) << "nothing queued";
  r = run({"OP-1:MBC"}, true, {"--duplicate", "--reason", "the bank lost it"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(h.count("MBCE", "CNSMBC = 'OP-1' AND DUPLICADO = '1' AND MOTIVO = 'the bank lost it'"), 1);
}

TEST_F(Register, OnlyAcceptedPrintJobsCountAsPaperAndRunsThatOnlyPrintAreJournaled) {
  order("OP-1", 100);
  order("OP-2", 200, "1001");
  // A job the print system refuses (no such spool folder) writes no row.
  Result r = trv07({"run", "--db", h.address, "--user", "ana", "--output", h.dir.file("o/cheques"), "--print",
                    "--spool-dir", h.dir.file("none/such"), "OP-1"});
  EXPECT_NE(r.output.find("No se pudo imprimir"), std::string::npos) << r.output;
  EXPECT_EQ(h.count("MBCE"), 0) << r.output;
  EXPECT_EQ(value("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'OP-1'"), "0");
  // Page copies stand for the pages but are not paper.
  r = run({"OP-1:MBC"}, false, {"--destination", "MetaFile"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(h.count("MBCE", "CNSMBC = 'OP-1' AND MEDIO = 'COPIA' AND PAGINA = 1 AND COPIA = '" +
                                h.dir.file("o/cheques001.wmf") + "'"),
            1);
  EXPECT_NE(pending().find("OP-1"), std::string::npos);
  // A run that only prints journals its pages with the order and the number
  // printed, and warns when that number is already held on the account.
  r = run({"OP-2"}, true, {"--param", "|1"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(h.count("MBCE",
                    "CNSMBC = '' AND CNSCIG = 'OP-2' AND N_CHEQUE = '1001' AND CONTABILIZADO = '0' AND "
                    "MEDIO = 'IMPRESORA'"),
            1);
  EXPECT_EQ(h.errors(),
            std::vector<std::string>{
                "AVISO CHEQUE 1001 IMPRESO SIN CONTABILIZAR PARA ORDEN OP-2 YA EMITIDO EN LA CUENTA 01 123-456"});
  EXPECT_NE(trv07({"cheques", "--db", h.address}).output.find("printed without posting (order OP-2)"),
            std::string::npos);
  EXPECT_EQ(value("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'OP-1'"), "1") << "the reprint marks its own";
  // A print file stands for paper: the cheque is no longer pending.
  order("OP-3", 300);
  r = trv07({"run", "--db", h.address, "--user", "ana", "--output", h.dir.file("o/disco"), "--destination", "Disco",
             "--print", "OP-3"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(h.count("MBCE", "CNSMBC = 'OP-3' AND MEDIO = 'ARCHIVO' AND ARCHIVO = '" + h.dir.file("o/disco") + "'"), 1);
  EXPECT_EQ(value("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'OP-3'"), "1");
  EXPECT_EQ(pending().find("OP-3"), std::string::npos);
}

TEST_F(Register, AReissueRenumbersTheChequeEverywhereAndVoidsTheOldNumber) {
  order("OP-1", 1500);
  ASSERT_EQ(run({"OP-1"}, true).status, 0);
  ASSERT_EQ(cheque_of("OP-1"), "1001");
  const std::string amounts = value("SELECT TIPO, CUENTA, VALOR FROM MCH WHERE MCPCNS = 'OP-1' ORDER BY TIPO");
  Result r = trv07({"reissue", "--db", h.address, "OP-1", "--reason", "se manch\xC3\xB3"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("cheque 1001 replaced by 1002"), std::string::npos) << r.output;
  EXPECT_EQ(cheque_of("OP-1"), "1002");
  EXPECT_EQ(value("SELECT N_CHEQUE, CNSMBC, CLASE FROM MBCA"), "1001|OP-1|R");
  EXPECT_EQ(value("SELECT DISTINCT N_CHEQUE FROM MCH WHERE MCPCNS = 'OP-1'"), "1002");
  EXPECT_EQ(value("SELECT DETALLE FROM MCH WHERE MCPCNS = 'OP-1' AND TIPO = 'C'"),
            "CHEQUE 1002 Papeler\xC3\xAD"
            "a Andina");
  EXPECT_EQ(value("SELECT TIPO, CUENTA, VALOR FROM MCH WHERE MCPCNS = 'OP-1' ORDER BY TIPO"), amounts);
  EXPECT_NE(pending().find("1002"), std::string::npos) << "the new number waits for paper";
  ASSERT_EQ(run({"OP-1:MBC"}, true).status, 0) << "its new number never reached paper: no duplicate";
  EXPECT_EQ(pending().find("OP-1"), std::string::npos);

  // Refusals change nothing.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refusals[] = {
      {{"NOPE", "--reason", "x"}, "no bank movement NOPE"},
      {{"OP-1", "--reason", " "}, "--reason"},
  };
  order("OP-2", 10);
  for (const auto& k : refusals) {
    std::vector<std::string> a = {"reissue", "--db", h.address};
    a.insert(a.end(), k.args.begin(), k.args.end());
    Result rr = trv07(a);
    EXPECT_EQ(rr.status, 1) << k.says;
    EXPECT_NE(rr.output.find(k.says), std::string::npos) << rr.output;
  }
  Result rr = trv07({"reissue", "--db", h.address, "OP-2", "--reason", "x"});
  EXPECT_EQ(rr.status, 1);
  EXPECT_NE(rr.output.find("order OP-2 is not posted yet"), std::string::npos) << rr.output;
  EXPECT_EQ(h.count("MBCA"), 1);
  EXPECT_EQ(cheque_of("OP-1"), "1002");
}

TEST_F(Register, ACancellationReversesThePostingAndTheOrderIsPaidAgainWithANewNumber) {
  order("OP-1", 1500);
  ASSERT_EQ(run({"OP-1"}).status, 0);
  Result r = trv07({"cancel", "--db", h.address, "OP-1", "--reason", "perdido"});
  ASSERT_EQ(r.status, 0) << r.output;
  // The ledger of the order is back to zero, account by account.
  EXPECT_EQ(value("SELECT CUENTA, SUM(CASE WHEN TIPO = 'D' THEN VALOR ELSE -VALOR END) FROM MCH WHERE MCPCNS = 'OP-1' "
                  "GROUP BY CUENTA ORDER BY CUENTA"),
            "111005|0,220505|0");
  EXPECT_EQ(h.count("MCH", "MCPCNS = 'OP-1' AND COMPROBANTE = 'ANULACION'"), 2);
  EXPECT_EQ(value("SELECT ANULADO FROM MBC WHERE CNSMBC = 'OP-1'"), "1");
  EXPECT_EQ(value("SELECT N_CHEQUE, CLASE, MOTIVO FROM MBCA"), "1001|C|perdido");
  EXPECT_EQ(value("SELECT CONTABILIZADO, CNSMBC FROM CIG WHERE CNSCIG = 'OP-1'"), "|");
  EXPECT_EQ(pending().find("OP-1"), std::string::npos) << "a cancelled cheque is not pending";

  r = trv07({"cancel", "--db", h.address, "OP-1", "--reason", "again"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is cancelled"), std::string::npos) << r.output;

  // Payable again: a new movement with the next number, never the old one.
  ASSERT_EQ(run({"OP-1"}).status, 0);
  EXPECT_EQ(cheque_of("OP-1-2"), "1002");
  EXPECT_EQ(value("SELECT CONTABILIZADO, CNSMBC FROM CIG WHERE CNSCIG = 'OP-1'"), "1|OP-1-2");
  EXPECT_TRUE(h.errors().empty());
}

// Two register commands on one movement, the second having read it before
// the first commits: the second is refused as it would be had it started
// after the first, and writes nothing (before, it failed on the void
// register's key, a database error).
TEST_F(Register, ACommandOnAMovementChangedWhileItWaitedIsRefusedAsIfItCameAfter) {
  for (const char* o : {"OP-1", "OP-2", "OP-3", "OP-4"}) order(o, 100);
  ASSERT_EQ(run({"OP-1", "OP-2", "OP-3", "OP-4"}).status, 0);  // cheques 1001 to 1004
  const struct {
    const char* movement;
    const char* first;   // run by trv07 on its own connection, committed...
    const char* second;  // ...while this one has read the movement and is about to begin
    const char* says;
    const char* cheque;  // the movement's number afterwards
  } races[] = {
      {"OP-1", "cancel", "cancel", "movement OP-1 is cancelled: its cheque 1001 stays void", "1001"},
      {"OP-2", "cancel", "reissue", "movement OP-2 is cancelled: its cheque 1002 stays void", "1002"},
      {"OP-3", "reissue", "cancel", "movement OP-3: its cheque 1003 was renumbered to 1005 meanwhile", "1005"},
      {"OP-4", "reissue", "reissue", "movement OP-4: its cheque 1004 was renumbered to 1006 meanwhile", "1006"},
  };
  for (const auto& k : races) {
    SCOPED_TRACE(std::string(k.first) + " then " + k.second + " on " + k.movement);
    bool first_done = false;
    auto second = testing_support::watched_connection(h.address, [&](const std::string& statement) {
      if (statement != "BEGIN" || first_done) return;
      first_done = true;
      Result r = trv07({k.first, "--db", h.address, k.movement, "--reason", "primero"});
      EXPECT_EQ(r.status, 0) << r.output;
    });
    const services::RegisterResult r = std::string(k.second) == "cancel"
                                           ? services::cancel(*second, k.movement, "segundo", "ana")
                                           : services::reissue(*second, k.movement, "segundo", "ana");
    ASSERT_TRUE(first_done);
    EXPECT_EQ(r.status, services::RegisterResult::Refused) << r.message;
    EXPECT_NE(r.message.find(k.says), std::string::npos) << r.message;
    EXPECT_EQ(cheque_of(k.movement), k.cheque);
    EXPECT_EQ(h.count("MBCA", "MOTIVO = 'segundo'") + h.count("CIGH", "EVENTO LIKE '%segundo%'") +
                  h.count("MCH", "DETALLE LIKE '%segundo%'"),
              0)
        << "nothing of the second command is written";
  }
}

// The chequebook's counter holds numbers up to 2147483647: the last form is
// issued, then the chequebook says it is full and an order that would take
// its next number is refused with its row, a reissue with its message, and
// --next past the last number names it; nothing reaches the database's
// overflow (SQLite kept 2147483648 and showed it negative, PostgreSQL
// failed with its own error).
TEST_F(Register, TheChequebookEndsAtTheLargestNumberItsCounterHolds) {
  const long long last = services::kLastChequeForm;
  ASSERT_EQ(last, 2147483647LL);
  const std::string N = std::to_string(last);
  const std::string full = "full, no form is numbered past " + N;
  auto full_row = [](const std::string& order) {
    return "ERROR CHEQUERA DE LA CUENTA 01 123-456 LLENA: NO HAY CHEQUE DESPUES DEL 2147483647 PARA ORDEN " + order;
  };
  auto set_last = [&](long long v) {
    ASSERT_TRUE(h.database->execute("UPDATE BCT SET ULT_CHEQUE = " + std::to_string(v), {}).ok);
  };
  auto chequebook = [&](std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"chequebook", "--db", h.address, "--bank", "01", "--account", "123-456"};
    a.insert(a.end(), more.begin(), more.end());
    return trv07(a);
  };

  // --next up to the last number, never past it.
  const struct {
    long long next;
    int status;
    std::string says;
  } moves[] = {
      {last - 1, 0, "next form " + std::to_string(last - 1)},
      {last, 0, "next form " + N},
      {last + 1, 2, "--next: 2147483648: no form is numbered past " + N},
      {0, 2, "--next: 0: the number of a form, in digits, from 1"},
  };
  for (const auto& m : moves) {
    set_last(last - 3);
    Result r = chequebook({"--next", std::to_string(m.next)});
    EXPECT_EQ(r.status, m.status) << r.output;
    EXPECT_NE(r.output.find(m.says), std::string::npos) << r.output;
    EXPECT_EQ(value("SELECT ULT_CHEQUE FROM BCT"), std::to_string(m.status == 0 ? m.next - 1 : last - 3));
  }

  // The last form voided: full as well, and the order refused with its row.
  set_last(last - 1);
  ASSERT_EQ(trv07({"void", "--db", h.address, "--bank", "01", "--account", "123-456", N, "--reason", "roto"}).status,
            0);
  Result shown = chequebook();
  EXPECT_NE(shown.output.find(full + " (" + N + " voided, passed over)"), std::string::npos) << shown.output;
  order("OP-9", 100);
  EXPECT_EQ(run({"OP-9"}).status, 0);
  EXPECT_EQ(cheque_of("OP-9"), "");
  EXPECT_EQ(h.errors(), std::vector<std::string>{full_row("OP-9")});
  ASSERT_TRUE(h.database->execute("DELETE FROM MBCA", {}).ok);
  ASSERT_TRUE(h.database->execute("DELETE FROM RRU", {}).ok);

  // Orders taking the chequebook's next number at its end.
  const struct {
    const char* order;
    long long before;    // the chequebook's last number used
    std::string posted;  // the order's cheque, "" when refused
    long long after;
    std::string shows;  // chequebook, afterwards
  } cases[] = {
      {"OP-1", last - 2, std::to_string(last - 1), last - 1, "next form " + N},
      {"OP-2", last - 1, N, last, full},
      {"OP-3", last, "", last, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " after " + std::to_string(c.before));
    set_last(c.before);
    order(c.order, 100);
    Result r = run({c.order});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(cheque_of(c.order), c.posted);
    EXPECT_EQ(value("SELECT ULT_CHEQUE FROM BCT"), std::to_string(c.after));
    EXPECT_EQ(h.errors(), c.posted.empty() ? std::vector<std::string>{full_row(c.order)} : std::vector<std::string>{});
    EXPECT_EQ(h.count("MCH", std::string("MCPCNS = '") + c.order + "'"), c.posted.empty() ? 0 : 2);
    shown = chequebook();
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.output.find(c.shows), std::string::npos) << shown.output;
  }
  // A reissue takes no number from a full chequebook.
  Result r = trv07({"reissue", "--db", h.address, "OP-2", "--reason", "x"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("the chequebook of 01 123-456 is full: no form is numbered past " + N), std::string::npos)
      << r.output;
  EXPECT_EQ(cheque_of("OP-2"), N);

  // A line's own number of ten digits moves the chequebook up to it; one
  // past the last form is posted as written and moves nothing.
  const std::string ten_digits = std::to_string(last - 2);
  const struct {
    const char* order;
    std::string carried;
    std::string after;
  } lines[] = {{"OP-10", ten_digits, ten_digits}, {"OP-11", "2147483648", "1000"}};
  for (const auto& l : lines) {
    set_last(1000);
    order(l.order, 100, l.carried);
    EXPECT_EQ(run({l.order}).status, 0);
    EXPECT_EQ(cheque_of(l.order), l.carried);
    EXPECT_EQ(value("SELECT ULT_CHEQUE FROM BCT"), l.after) << l.order;
  }
}

TEST_F(Register, TheRegisterListsEveryNumberAndItsCsvIsReadByPython) {
  order("OP-1", 1500);
  order("OP-2", 20, "1004");
  h.database->execute("UPDATE CIG SET OTRO_BENEF = '1', BENEFICIARIO = 'Pago, \"Especial\" S.A.' WHERE CNSCIG = 'OP-2'",
                      {});
  ASSERT_EQ(run({"OP-1", "OP-2"}).status, 0);
  ASSERT_EQ(
      trv07({"void", "--db", h.address, "--bank", "01", "--account", "123-456", "1002", "--reason", "roto"}).status, 0);
  ASSERT_EQ(trv07({"cancel", "--db", h.address, "OP-2", "--reason", "perdido"}).status, 0);
  Result t = trv07({"cheques", "--db", h.address});
  ASSERT_EQ(t.status, 0) << t.output;
  EXPECT_NE(t.output.find("1003: no cheque (gap)"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("void (blank form): roto"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("cancelled: perdido"), std::string::npos) << t.output;

  testing_support::ProgramResult csv =
      testing_support::run_program({TRV07_EXE, "cheques", "--db", h.address, "--csv"}, true);
  ASSERT_EQ(csv.exit_code, 0);
  std::ofstream(h.dir.file("register.csv"), std::ios::binary) << csv.output;
  const std::string check = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
print(repr(rows))
)";
  testing_support::ProgramResult py =
      testing_support::run_program({"/usr/bin/python3", "-c", check, h.dir.file("register.csv")});
  ASSERT_EQ(py.exit_code, 0);
  EXPECT_EQ(py.output,
            "[['account', 'cheque_number', 'issue_date', 'amount', 'payee', 'status'], "
            "['123-456', '1001', '2024-03-05', '1500', 'Papeler\xC3\xAD"
            "a Andina', 'issued'], "
            "['123-456', '1002', '" +
                value("SELECT FECHA FROM MBCA WHERE CLASE = 'V'") +
                "', '', '', 'void'], "
                "['123-456', '1004', '2024-03-05', '20', 'Pago, \"Especial\" S.A.', 'cancelled']]\n");
  EXPECT_NE(csv.output.find("\r\n"), std::string::npos) << "RFC 4180 line ends";

  // Filters: another account, a date range that leaves everything out, a bad date.
  EXPECT_EQ(
      testing_support::run_program({TRV07_EXE, "cheques", "--db", h.address, "--account", "999", "--csv"}, true).output,
      "account,cheque_number,issue_date,amount,payee,status\r\n");
  EXPECT_EQ(testing_support::run_program({TRV07_EXE, "cheques", "--db", h.address, "--to", "2024-03-04", "--csv"}, true)
                .output,
            "account,cheque_number,issue_date,amount,payee,status\r\n");
  EXPECT_EQ(trv07({"cheques", "--db", h.address, "--from", "2024-02-30"}).status, 2);
}

TEST_F(Register, AnOldDatabaseIsRefusedByTheRunAndUpgradedByInitDb) {
  for (const char* sql : {"DROP TABLE MBCE", "DROP INDEX MBC_CHEQUE", "ALTER TABLE PRO DROP COLUMN RAZONSOCIAL"})
    ASSERT_TRUE(h.database->execute(sql, {}).ok) << sql;
  order("OP-1", 100);
  Result r = run({"OP-1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("column PRO.RAZONSOCIAL is missing"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("init-db"), std::string::npos) << r.output;
  EXPECT_EQ(h.count("MCH"), 0) << "nothing posted";
  r = trv07({"init-db", "--db", h.address});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("added column PRO.RAZONSOCIAL\nadded index MBC_CHEQUE\nadded table MBCE\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(h.count("CIG", "CNSCIG = 'OP-1'"), 1) << "rows kept";
  EXPECT_EQ(run({"OP-1"}).status, 0);
  EXPECT_EQ(cheque_of("OP-1"), "1001");

  // Movements written before the rule that share a number: named, and the index is not made.
  ASSERT_TRUE(h.database->execute("DROP INDEX MBC_CHEQUE", {}).ok);
  ASSERT_TRUE(h.database
                  ->execute("INSERT INTO MBC (CNSMBC, BANCO, CTA_BCO, N_CHEQUE) VALUES ('X-1', '01', "
                            "'123-456', '1001')",
                            {})
                  .ok);
  r = trv07({"init-db", "--db", h.address});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("index MBC_CHEQUE not made"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("bank 01, account 123-456, cheque number 1001: 2 rows"), std::string::npos) << r.output;
  EXPECT_EQ(run({"OP-1:MBC"}).status, 2) << "a database without the index is not used";
}

}  // namespace
