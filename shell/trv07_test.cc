// The run from call to return: every way out and what it leaves behind.
#include "shell/trv07.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/files/text_file.h"
#include "shell/run.h"
#include "testing/fixture.h"

using testing_support::Host;

namespace {

// An output dialog that neither gives up nor reports acceptance.
class SilentDialog : public services::HostServices {
 public:
  SilentDialog() : HostServices({}) {}
  void O_SALIDA() override { host::current()->G->QRB.DESTINO = "Pantalla"; }
};

services::OutputChoice cancelled() {
  services::OutputChoice c;
  c.cancel = true;
  return c;
}

}  // namespace

TEST(Run, RightDeniedOpensNothingAndShowsNothing) {
  Host h;  // nobody has the right
  h.select("OP-1");
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 2);
  EXPECT_TRUE(h.ctx.group_log.empty());
  EXPECT_TRUE(h.ui.messages.empty());
  EXPECT_EQ(h.ui.windows_opened, 0);
  EXPECT_TRUE(h.G.QRB.DESTINO.blank()) << "the output dialog must not be shown";
  EXPECT_EQ(h.G.QRB.PROCESO.view().substr(0, 5), "TRV06");
}

TEST(Run, GivingUpAtTheDialogClosesTheGroups) {
  Host h(cancelled());
  h.grant_run();
  h.select("OP-1");
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 2);
  EXPECT_EQ(h.ctx.group_log.size(), 22u);
  EXPECT_EQ(h.ctx.open_groups(), 0);
  EXPECT_TRUE(h.ui.messages.empty());
  EXPECT_EQ(h.ui.windows_opened, 0);
}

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

TEST(Run, BatchThatRanAnswersOneAndClosesEverything) {
  Host h;
  h.grant_run();
  h.select("NO-SUCH-ORDER");
  TRV07();
  EXPECT_EQ(h.ctx.GLOBALRESPONSE, 1);
  EXPECT_EQ(h.ctx.open_groups(), 0);
  EXPECT_EQ(h.ui.windows_opened, 1);
  EXPECT_EQ(h.ui.windows_closed, 1);
  EXPECT_EQ(h.ctx.group_log.front(), "open CBT");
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
    const char* flag;
  } cases[] = {{"01|0", "0"},  {"0123456789|0", "0"}, {"01|1|0", "1"}, {"X", "X"},
               {"01|", " "},   {"", " "},             {"|0", "0"}};
  for (const auto& c : cases) {
    Host h;
    h.grant_run();
    h.select("NO-SUCH-ORDER");
    h.G.GLO.STRING99 = c.param;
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
  run.CTL.A_PROCESAR = 500;
  run.CTL.SELECCION = 10;
  for (int i = 0; i < 10; ++i) run.AVANCE_ENTRADA();
  EXPECT_EQ(h.ui.state.percent, "  2% Procesado");
  EXPECT_EQ(h.ui.state.bar, 2);
  EXPECT_EQ(h.ui.state.upper, "Generando Cheques 100");
  EXPECT_EQ(h.G.GLO.TREG, 100);

  // The lower line changes once every five steps and stops at 100.
  std::vector<std::string> seen;
  for (int i = 10; i < 600; ++i) {
    run.ACTUALIZAR_PROGRESO();
    if (seen.empty() || seen.back() != h.ui.state.percent) seen.push_back(h.ui.state.percent);
  }
  EXPECT_EQ(seen.back(), "100% Procesado");
  EXPECT_EQ(run.CTL.PORCENTAJE, 100);
  EXPECT_EQ(run.CTL.AVANCE, 600);
  EXPECT_EQ(run.PROGRESS.THERMOMETER, 100);
  EXPECT_EQ(seen.size(), 99u) << "3% to 100%, one line each";
}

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
  files::TextFile* files[2] = {nullptr, nullptr};
  uint8_t answers[2] = {0, 0};
  auto one = [&](int i) {
    Host h;
    h.grant_run();
    for (int k = 0; k < 50; ++k) h.select("NO-SUCH-" + std::to_string(i) + "-" + std::to_string(k));
    TRV07();
    answers[i] = h.ctx.GLOBALRESPONSE;
    files[i] = &files::thread_text_file();
  };
  std::thread a(one, 0), b(one, 1);
  a.join();
  b.join();
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], 1);
  EXPECT_NE(files[0], files[1]);
}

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
