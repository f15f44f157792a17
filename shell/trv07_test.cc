// The run from call to return: every way out and what it leaves behind.
#include "shell/trv07.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files/text_file.h"
#include "shell/run.h"
#include "testing/fixture.h"
#include "testing/run_fixture.h"

using testing_support::Host;

namespace {

// An output dialog that neither gives up nor reports acceptance.
class SilentDialog : public services::HostServices {
 public:
  // The override leaves QRB.PROCESO filled, so RUN does not see a cancelled dialog, and leaves
  // GLOBALRESPONSE at the 0 set before the dialog. That leads to the early return of step 19.
  SilentDialog() : HostServices({}) {}
  void O_SALIDA() override { host::current()->G->QRB.DESTINO = "Pantalla"; }
};

services::OutputChoice cancelled() {
  services::OutputChoice c;
  c.cancel = true;
  return c;
}

}  // namespace

// The refusal comes before any group is opened, so CTL.ABIERTOS is not set and CERRAR_PROCESO
// closes nothing; RESPUESTA is still 0 and turns into answer 2. An order is selected so that an
// empty selection cannot be the cause of that answer.
TEST(Run, RightDeniedOpensNothingAndShowsNothing) {
  Host h;  // nobody has the right
  h.select("OP-1");
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 2);
  EXPECT_TRUE(h.ctx.group_log.empty());
  EXPECT_TRUE(h.ui.messages.empty());
  EXPECT_EQ(h.ui.windows_opened, 0);
  EXPECT_TRUE(h.G.QRB.DESTINO.blank()) << "the output dialog must not be shown";
  // RUN writes PROCESO before it asks for the right, so the name is there even after a refusal.
  EXPECT_EQ(h.G.QRB.PROCESO.view().substr(0, 5), "TRV06");
}

// The order needs its supplier, bank, account, payment form and invoice in place to get as far as
// posting, where the failure is planted.
TEST(Run, AnExceptionStopsTheRunWithItsGroupsClosedAndNothingPosted) {
  Host h;
  h.grant_run();
  h.supplier("P1", "Proveedor Uno");
  h.bank("01", "Banco Uno");
  h.branch("01", "001");
  h.payment_form("CH", "C");
  h.bank_account("01", "123-456", "111005");
  h.invoice("F-1", "FE-1", 1000, 1000);
  h.order("OP-1", "P1", 1000);
  h.line("OP-1", "F-1", "FE-1", 1000);
  h.select("OP-1");
  h.G.GLO.STRING99 = "|0";
  cheques_test::FaultyServices svc(h.services);
  svc.posting = [](const std::function<uint8_t()>& real) -> uint8_t {
    // Without this real posting no row would have been written, and the zero counts below would
    // prove nothing about the rollback.
    real();  // the posting's rows are written, then something gives way
    throw std::runtime_error("disk on fire");
  };
  h.ctx.services = &svc;
  TRV07();
  // CERRAR_TRAS_FALLO rolls back and closes the groups, then the exception is thrown on to the
  // outer handler of TRV07, which sets the 2.
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 2);
  EXPECT_EQ(h.ctx.open_groups(), 0);
  EXPECT_FALSE(h.database->in_transaction());
  EXPECT_EQ(h.count("MCH"), 0) << "the order's transaction was rolled back";
  EXPECT_EQ(h.count("CIG", "CONTABILIZADO = '1'"), 0);
}

TEST(Run, GivingUpAtTheDialogClosesTheGroups) {
  Host h(cancelled());
  h.grant_run();
  h.select("OP-1");
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 2);
  // Eleven groups opened and the same eleven closed make 22 entries.
  EXPECT_EQ(h.ctx.group_log.size(), 22u);
  EXPECT_EQ(h.ctx.open_groups(), 0);
  EXPECT_TRUE(h.ui.messages.empty());
  EXPECT_EQ(h.ui.windows_opened, 0);
}

// The dialog is step 12 and the selection is looked at in step 18, so the destination is already
// filled in when the message appears.
TEST(Run, EmptySelectionShowsItsMessageAfterTheDialog) {
  Host h;
  h.grant_run();
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 2);
  ASSERT_EQ(h.ui.messages.size(), 1u);
  EXPECT_EQ(h.ui.messages[0].text, "No existen Comprobantes para Generar");
  EXPECT_EQ(h.ui.messages[0].caption, "Revise");
  EXPECT_EQ(h.ui.messages[0].icon, ui::Icon::Question);
  EXPECT_EQ(h.G.QRB.DESTINO.clip(), "Pantalla") << "the dialog came first";
  EXPECT_EQ(h.ctx.open_groups(), 0);
  EXPECT_EQ(h.ui.windows_opened, 0);
}

// Step 19 returns without CERRAR_PROCESO, which would have turned the 0 into 2. The selection must
// not be empty, because step 18 is tested first and would leave by that other way.
TEST(Run, DialogWithoutAcceptanceLeavesTheResponseAsItWas) {
  Host h;
  SilentDialog dialog;
  h.ctx.services = &dialog;
  h.grant_run();
  h.select("OP-1");
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 0);
  EXPECT_EQ(h.ctx.open_groups(), 0);
  EXPECT_EQ(h.ui.windows_opened, 0);
}

// The selected order does not exist, yet the batch itself runs to its end, and RUN sets the answer
// to 1 whatever happened to the entries.
TEST(Run, BatchThatRanAnswersOneAndClosesEverything) {
  Host h;
  h.grant_run();
  h.select("NO-SUCH-ORDER");
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 1);
  EXPECT_EQ(h.ctx.open_groups(), 0);
  EXPECT_EQ(h.ui.windows_opened, 1);
  // RUN opens the window but does not close it; LIBERAR does, called by TRV07 after RUN returns.
  EXPECT_EQ(h.ui.windows_closed, 1);
  EXPECT_EQ(h.ctx.group_log.front(), "open CBT");
  // The eleven opens fill places 0 to 10, so place 11 is the first close. Closing follows its own
  // list, which starts with BCO and ends with CUI.
  EXPECT_EQ(h.ctx.group_log[11], "close BCO");
  EXPECT_EQ(h.ctx.group_log.back(), "close CUI");
  ASSERT_EQ(h.ctx.declared.size(), 20u);
  EXPECT_EQ(h.ctx.declared.front(), "MBC:2");
  EXPECT_EQ(h.ctx.declared.back(), "GCSS:2");
  EXPECT_EQ(h.ctx.published["GLO:CIAUSR"], "01");
  EXPECT_EQ(h.ui.state.title, "Generando   Reporte");
}

TEST(Run, PrintFlagIsTheCharacterAfterTheFirstBar) {
  const struct {
    const char* param;
    // In "01|1|0" the first bar is at 2, so the flag is read at 3 and is "1". "X" has no bar and
    // is read from 0; "01|" has nothing after its bar and gives a blank.
    const char* flag;
  } cases[] = {{"01|0", "0"}, {"0123456789|0", "0"}, {"01|1|0", "1"}, {"X", "X"}, {"01|", " "}, {"", " "}, {"|0", "0"}};
  for (const auto& c : cases) {
    Host h;
    h.grant_run();
    h.select("NO-SUCH-ORDER");
    h.G.GLO.STRING99 = c.param;
    // The run is built here instead of through TRV07, whose Run is gone on return, so that LOC can
    // still be read.
    trv07::Run run(h.ctx);
    run.RUN();
    EXPECT_EQ(run.LOC.IMPRIME.view(), c.flag) << "parameter \"" << c.param << "\"";
    run.LIBERAR();
  }
}

TEST(Progress, PercentAgainstFiveHundredSteps) {
  Host h;
  trv07::Run run(h.ctx);
  run.PROGRESSWINDOW = h.ui.make_window(142, 59);
  // RUN is not called, so the test sets what it would have set. A_PROCESAR is a divisor and must
  // not be 0.
  run.CTL.A_PROCESAR = 500;
  run.CTL.SELECCION = 10;
  // Ten of ten entries give 10 * 100 / 10 = 100 above, while ten steps of 500 give 10 * 100 / 500
  // = 2 below.
  for (int i = 0; i < 10; ++i) run.AVANCE_ENTRADA();
  EXPECT_EQ(h.ui.state.percent, "  2% Procesado");
  EXPECT_EQ(h.ui.state.bar, 2);
  EXPECT_EQ(h.ui.state.upper, "Generando Cheques 100");
  EXPECT_EQ(h.G.GLO.TREG, 100);

  // The lower line changes once every five steps and stops at 100.
  std::vector<std::string> seen;
  for (int i = 10; i < 600; ++i) {
    run.ACTUALIZAR_PROGRESO();
    // The first text seen is the 2% line still standing at step 11; 3% appears at step 15. That
    // one and the 98 from 3% to 100% make 99.
    if (seen.empty() || seen.back() != h.ui.state.percent) seen.push_back(h.ui.state.percent);
  }
  EXPECT_EQ(seen.back(), "100% Procesado");
  EXPECT_EQ(run.CTL.PORCENTAJE, 100);
  // The step is counted before the return at 100 percent, so AVANCE goes on past 500: 10 + 590 =
  // 600.
  EXPECT_EQ(run.CTL.AVANCE, 600);
  EXPECT_EQ(run.PROGRESS.THERMOMETER, 100);
  EXPECT_EQ(seen.size(), 99u) << "3% to 100%, one line each";
}

// The expected texts and bar are those written when the window is opened in step 20.
TEST(Progress, PercentLineBeforeTheFirstEntry) {
  Host h;
  h.grant_run();
  h.select("NO-SUCH-ORDER");
  TRV07();
  // No order was found, so no step was counted: the window keeps its start state.
  EXPECT_EQ(h.ui.state.percent, "0% Proceso");
  EXPECT_EQ(h.ui.state.upper, "");
  EXPECT_EQ(h.ui.state.bar, 0);
}

TEST(Run, TwoThreadsKeepTheirOwnRunAndWorkFile) {
  // Two hosts in one process, each with its own database, globals and output
  // base, run at the same time: each gets its own pages and its own work file.
  struct Result {
    uint8_t answer = 0;
    files::TextFile* file = nullptr;
    std::string file_name, base;
    int copies = 0, errors = 0;
  } results[2];
  // The host is built inside the thread because TRV07 works on the context of the thread that
  // calls it. Each thread writes to its own element of results, and both are joined before these
  // are read, so no lock is needed.
  auto one = [&](int i) {
    services::OutputChoice choice;
    choice.destination = "MetaFile";
    Host h(choice);
    cheques_test::standard_site(h);
    h.grant_run();
    // 20 orders in one thread and 27 in the other: unequal counts would show pages that went to
    // the wrong run.
    const int orders = 20 + i * 7;
    for (int k = 0; k < orders; ++k) {
      std::string cns = "OP-" + std::to_string(i) + "-" + std::to_string(k);
      cheques_test::order_with_lines(h, cns, "P1", {{"F" + cns, 100.0 + k}});
      h.select(cns);
    }
    results[i].base = h.dir.file("CH");
    h.services.choice().base_path = results[i].base;
    TRV07();
    results[i].answer = h.ctx.GLOBALRESPONSE;
    results[i].file = &files::thread_text_file();
    results[i].file_name = files::thread_text_file().name();
    results[i].errors = static_cast<int>(h.errors().size());
    // Pages are counted while the host still exists, up to the first missing number. The padding
    // gives 009 and then 010, enough for the 27 pages of the larger run.
    for (int k = 1; std::filesystem::exists(results[i].base + (k < 10 ? "00" : "0") + std::to_string(k) + ".wmf"); ++k)
      results[i].copies = k;
  };
  std::thread a(one, 0), b(one, 1);
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i].answer, 1) << i;
    EXPECT_EQ(results[i].errors, 0) << i;
    EXPECT_EQ(results[i].copies, 20 + i * 7) << "thread " << i << " has its own pages";
    EXPECT_EQ(results[i].file_name, results[i].base + ".wsy") << "the work file was last opened under its run's name";
  }
  // The addresses are compared, not followed: both threads are over.
  EXPECT_NE(results[0].file, results[1].file);
}

// RUN compares the destination with "Disco" letter by letter, unlike "Email", which it matches in
// either case. The copies are set outside that condition, so 3 is expected in each case.
TEST(Run, DiscoSwitchesThePrinterOnlyWhenWrittenExactly) {
  const struct {
    const char* destination;
    bool switched;
  } cases[] = {{"Disco", true}, {"DISCO", false}, {"disco", false}, {"Archivo", false}};
  for (const auto& c : cases) {
    services::OutputChoice choice;
    choice.destination = c.destination;
    choice.printer = "Archivo PDF";
    choice.copies = 3;
    Host h(choice);
    h.grant_run();
    h.select("NO-SUCH-ORDER");
    // A known starting printer makes the switch visible, and it is the name SAVPRINTER must hold
    // afterwards.
    h.printer.set_device_name("Oficina");
    TRV07();
    EXPECT_EQ(h.printer.print_to_file(), c.switched) << c.destination;
    EXPECT_EQ(h.printer.copies(), 3) << c.destination;
    if (c.switched) {
      EXPECT_EQ(h.G.QRB.SAVPRINTER.clip(), "Oficina");
      EXPECT_EQ(h.printer.device_name(), "Archivo PDF");
      EXPECT_EQ(h.printer.print_file(), text::to_utf8(h.G.QRB.TMPFILE.clip()));
    } else {
      EXPECT_EQ(h.printer.device_name(), "Oficina") << c.destination;
    }
  }
}

// The answer is 1 with either reply of the preview, because RUN sets it after the batch and before
// the pages are delivered.
TEST(Run, PreviewRunsWithoutPagesAndItsAnswerDecidesPrinting) {
  for (bool answer : {false, true}) {
    services::OutputChoice choice;
    choice.destination = "Disco";
    Host h(choice);
    testing_support::TempDir out;
    h.services.choice().base_path = out.file("impreso.pdf");
    print::FixedPreview preview(answer);
    h.ctx.preview = &preview;
    h.grant_run();
    h.select("NO-SUCH-ORDER");
    TRV07();
    EXPECT_EQ(preview.shown(), 1);
    EXPECT_EQ(preview.last_page_count(), 0u);
    EXPECT_EQ(h.ctx.GLOBALRESPONSE, 1);
  }
}

TEST(Run, ASecondCallStartsFromNothing) {
  services::OutputChoice choice;
  choice.destination = "MetaFile";
  Host h(choice);
  cheques_test::standard_site(h);
  h.grant_run();
  h.services.choice().base_path = h.dir.file("CH");
  for (const char* cns : {"OP-1", "OP-2", "OP-3"})
    cheques_test::order_with_lines(h, cns, "P1", {{std::string("F") + cns, 10}});
  h.select("OP-1");
  h.select("OP-2");
  TRV07();
  // The selection belongs to the host and outlives the Run, so the test empties it; otherwise the
  // second call would find three entries.
  h.G.GLO.QGCIG.clear();
  h.select("OP-3");
  // The first call also ended at 100, so its repaints are dropped to make the last one below come
  // from the second call.
  h.ui.repaints.clear();
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 1);
  std::ifstream index(h.dir.file("CH.wsy"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(index, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u) << "the second run's index lists its own one page";
  // getline removes the line feed but keeps the carriage return, hence the "\r". The page number
  // starts again at 001 although the first run made two pages.
  EXPECT_EQ(lines[1], h.dir.file("CH001.wmf") + "\r");
  ASSERT_FALSE(h.ui.repaints.empty());
  // One entry of one gives 1 * 100 / 1 = 100; a count carried over from the first call would give
  // 300.
  EXPECT_EQ(h.ui.repaints.back().upper, "Generando Cheques 100") << "counted against its own selection";
}
