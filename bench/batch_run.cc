/*
 * Runs PROCESAR_LOTE once over the selection already in G, with a user interface that shows
 * nothing, and reports its time and its counts. It builds a context around the caller's database
 * and globals, makes it the current one for the length of the run, and clears it before returning.
 */
#include "bench/batch_run.h"

#include <chrono>

#include "platform/ui/ui.h"
#include "services/host_services.h"
#include "shell/run.h"

namespace batch_run {
namespace {

class NullWindow : public ui::Window {
 public:
  void open() override {}
  void set_title(const std::string&) override {}
  void set_text(int, const std::string&) override {}
  void set_progress(int, int) override {}
  void repaint() override {}
  void close() override {}
};
class NullUi : public ui::Ui {
 public:
  std::unique_ptr<ui::Window> make_window(int, int) override { return std::make_unique<NullWindow>(); }
  void message(const std::string&, const std::string&, ui::Icon) override {}
  // Answers at once, so the batch never waits for a person.
  bool stop(const std::string&) override { return true; }
};

}  // namespace

Result run(db::Database& database, host::Globals& G, bool pages) {
  G.GLO.CIAUSR = "01";
  G.GLO.USUARIO = "bench";
  services::HostServices svc({});
  NullUi ui;
  host::Context ctx;
  ctx.attach(&database);
  ctx.G = &G;
  ctx.services = &svc;
  ctx.ui = &ui;
  host::current() = &ctx;
  Result r;
  {
    trv07::Run run(ctx);
    run.PROGRESSWINDOW = ui.make_window(142, 59);
    run.REPORTE_CARGAR();
    if (pages) {
      run.REPORTE_ABRIR();
      run.REPORTE_A_VISTA_PREVIA();
    }
    run.CTL.A_PROCESAR = 500;
    run.CTL.SELECCION = static_cast<int32_t>(G.GLO.QGCIG.size());
    run.LOC.IMPRIME = "0";
    // The clock starts only after the report is loaded and opened, and stops before the last page
    // is finished and the report closed.
    const auto t0 = std::chrono::steady_clock::now();
    run.PROCESAR_LOTE();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.REPORTE_FIN_PAGINA();
    r.printed = run.QUEEMAIL.size();
    r.pages = run.QPREVIEW.size();
    run.REPORTE_CERRAR();
  }
  // ctx is a local, so the global pointer must not outlive this function.
  host::current() = nullptr;
  return r;
}

}  // namespace batch_run
