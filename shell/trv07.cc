// TRV07: the cheque-issuing run, from call to return.
//
// The run, in steps:
//   1. the thread's text work file; 2. the working data; 3. the progress
//   window and the report are loaded; 4. the preview list; 5-6. the user's
//   right to run "TRV06"; 7. the company published; 8-10. the table groups
//   opened and the tables declared; 11-12. the output dialog; 13. given up?;
//   14-15. the printer; 16. the progress counters; 17. the print flag;
//   18. an empty selection?; 19. the dialog accepted?; 20. the progress
//   window shown; 21. the marker file; 22-25. the report opened, its font,
//   orientation and pages; 26. the batch; 27. the answer; 28-29. the last
//   page and the outputs; 30. the e-mail notices; 31. the report closed;
//   32. the exit step.
#include "shell/trv07.h"
#include <algorithm>

#include <cstdio>
#include <exception>

#include "host/error_log.h"
#include "platform/files/text_file.h"
#include "platform/ui/ui.h"
#include "shell/run.h"

namespace trv07 {
namespace {

const char* const kProceso = "TRV06";

// Table groups opened for the run, in this order, and closed in the other.
const char* const kGruposAbrir[] = {"CBT", "CUI", "BCO", "CIG", "IPF", "GCSP", "TDR", "WDUM", "WQBS", "CIGT", "RRU"};
const char* const kGruposCerrar[] = {"BCO", "CIG", "IPF", "GCSP", "TDR", "WDUM", "WQBS", "CIGT", "RRU", "CBT", "CUI"};
// Tables whose use is declared, in this order, each with use kind 2.
const char* const kTablasUso[] = {"MBC", "MBCD", "FCTI", "CUE", "FPF", "CIGD", "CIGH", "PRO", "FCT",  "EPR",
                                  "BCT", "BCU",  "MCH",  "MCP", "SAC", "CBTN", "TRC",  "CUZ", "CIGN", "GCSS"};

}  // namespace

Run::Run(host::Context& ctx)
    : H(ctx),
      GLO(ctx.G->GLO),
      QRB(ctx.G->QRB),
      SVC(*ctx.services),
      CIG(ctx.CIG),
      CIGT(ctx.CIGT),
      CIGD(ctx.CIGD),
      FPF(ctx.FPF),
      BCO(ctx.BCO),
      BCU(ctx.BCU),
      FCT(ctx.FCT),
      PRO(ctx.PRO),
      MBC(ctx.MBC),
      MBCD(ctx.MBCD),
      MCH(ctx.MCH),
      CUE(ctx.CUE),
      RRU(ctx.RRU),
      DTO(),
      // Step 1: the thread's own text work file, set up on its first run.
      ASC4(files::thread_text_file()) {
  DTO.clear();
}

void Run::RUN() {
  // Step 2: the working data starts cleared (members are built empty).
  // Step 3: load the progress window and the report; neither is shown yet.
  H.data_warnings.clear();  // said once per run
  H.data_fields_told.clear();
  PROGRESSWINDOW = H.ui->make_window(142, 59);
  REPORTE_CARGAR();
  // Step 4: the preview list starts empty; the preview component is the host's.
  QPREVIEW.clear();

  // Steps 5-6: the user's right.
  QRB.PROCESO = kProceso;
  if (SVC.O_PERMISO(QRB.USUARIO.view(), QRB.APLICACION.view(), kProceso) == 0) return CERRAR_PROCESO();

  // Step 7.
  H.published["GLO:CIAUSR"] = GLO.CIAUSR.str();
  // Step 8.
  H.GLOBALREQUEST = 0;
  H.GLOBALRESPONSE = 0;
  // Steps 9-10.
  for (const char* g : kGruposAbrir) H.open_group(g);
  for (const char* t : kTablasUso) H.declare_use(t, 2);
  CTL.ABIERTOS = 1;

  // Steps 11-13: the output dialog.
  QRB.PROCESO = kProceso;
  GLO.FECHA = text::today();
  GLO.HORA = text::now_time();
  SVC.O_SALIDA();
  if (QRB.PROCESO.blank()) return CERRAR_PROCESO();

  // Steps 14-15: the printer.
  if (QRB.DESTINO == "Disco") IMPRESORA_A_ARCHIVO();
  IMPRESORA_COPIAS();

  // Step 16.
  CTL.A_PROCESAR = 500;
  CTL.AVANCE = 0;
  CTL.PORCENTAJE = 0;
  CTL.SELECCION = 0;

  // Step 17: the print flag is the character right after the first "|".
  std::string_view param = GLO.STRING99.view();
  size_t bar = param.find('|');
  size_t p = bar == std::string_view::npos ? 0 : bar + 1;
  LOC.IMPRIME = p < param.size() ? param.substr(p, 1) : std::string_view(" ");

  // Step 18.
  CTL.SELECCION = static_cast<int32_t>(GLO.QGCIG.size());
  if (CTL.SELECCION == 0) {
    H.ui->message("No existen Comprobantes para Generar", "Revise", ui::Icon::Question);
    return CERRAR_PROCESO();
  }

  // Step 19: the dialog did not report acceptance: leave at once; the table
  // groups are still closed, and GLOBALRESPONSE keeps what the dialog left.
  if (H.GLOBALRESPONSE != 1) {
    for (const char* g : kGruposCerrar) H.close_group(g);
    return;
  }

  // Step 20: show the progress window in its start state.
  PROGRESSWINDOW->open();
  PROGRESS.THERMOMETER = 0;
  PROGRESSWINDOW->set_progress(1, PROGRESS.THERMOMETER);
  PROGRESSWINDOW->set_text(3, "0% Proceso");
  PROGRESSWINDOW->set_title("Generando   Reporte");
  PROGRESSWINDOW->set_text(2, "");

  // Steps 21-25. A report that cannot be opened could make no page: the run
  // ends before its first entry, so that nothing is posted without its page.
  ABRIR_MARCA();
  if (!REPORTE_ABRIR()) {
    if (ASC4.is_open()) ASC4.close();
    return CERRAR_PROCESO();
  }
  if (QRB.SLCFONT) REPORTE_FUENTE();
  if (QRB.LANDSCAPE) REPORTE_HORIZONTAL();
  REPORTE_A_VISTA_PREVIA();

  // Steps 26-27: the batch; the run answers 1 whatever happened to the entries.
  PROCESAR_LOTE();
  CTL.RESPUESTA = 1;
  if (H.events) H.events->batch_over();

  // Steps 28-31.
  REPORTE_FIN_PAGINA();
  ENTREGAR_PAGINAS();
  if (text::same_upper(QRB.DESTINO.view(), "Email")) ENVIAR_CORREOS();
  REPORTE_CERRAR();
  QPREVIEW.clear();

  // Step 32.
  CERRAR_PROCESO();
}

// The exit step: close the table groups, answer the host.
void Run::CERRAR_PROCESO() {
  if (CTL.ABIERTOS == 1)
    for (const char* g : kGruposCerrar) H.close_group(g);
  H.GLOBALRESPONSE = static_cast<uint8_t>(CTL.RESPUESTA != 0 ? CTL.RESPUESTA : 2);
}

void Run::CERRAR_TRAS_FALLO() {
  try {
    if (H.db && H.db->in_transaction()) H.db->rollback();
    if (CTL.ABIERTOS == 1) {
      for (const char* g : kGruposCerrar) H.close_group(g);
      CTL.ABIERTOS = 0;
    }
    LIBERAR();
  } catch (...) {
    // Closing what is left must not throw past the procedure's edge.
  }
}

void Run::LIBERAR() {
  if (PROGRESSWINDOW) PROGRESSWINDOW->close();
  PROGRESSWINDOW.reset();
  QPREVIEW.clear();
  QUEEMAIL.clear();
  QFCT.clear();
  QMCH.clear();
  QCIG.clear();
}

void Run::RRU_ERROR(std::string_view message, host::RowKind kind) {
  RRU.MENSAJE = message;
  host::log_row(H, message, kind);
}

bool Run::PARAR_LOTE() { return TERMINAR || H.error_log_lost || (H.events && H.events->stop_requested()); }

void Run::AVISO_DATOS(const std::string& line_utf8) {
  auto& w = H.data_warnings;
  if (std::find(w.begin(), w.end(), line_utf8) == w.end()) w.push_back(line_utf8);
}

}  // namespace trv07

extern "C" void TRV07() {
  host::Context* ctx = host::current();
  if (!ctx || !ctx->G || !ctx->services || !ctx->ui) {
    std::fprintf(stderr, "TRV07: the host context of this thread is not set\n");
    return;
  }
  try {
    trv07::Run run(*ctx);
    try {
      run.RUN();
      run.LIBERAR();
    } catch (...) {
      // What the run opened is closed before the host hears of it: the
      // order's transaction rolled back, the table groups closed.
      run.CERRAR_TRAS_FALLO();
      throw;
    }
  } catch (const std::exception& e) {
    // Nothing may escape to the host; the run has not answered, and an
    // order's transaction left open is rolled back.
    std::fprintf(stderr, "TRV07: the run stopped: %s\n", e.what());
    if (ctx->db && ctx->db->in_transaction()) ctx->db->rollback();
    ctx->GLOBALRESPONSE = 2;
  } catch (...) {
    std::fprintf(stderr, "TRV07: the run stopped\n");
    ctx->GLOBALRESPONSE = 2;
  }
}
