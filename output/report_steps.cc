// The cheque report and the printer within the run: loading, opening, font
// and orientation, pages to the preview list, printing the detail band,
// ending the page, the preview, printing the previewed pages, closing.
#include "output/cheque_layout.h"
#include "platform/print/print.h"
#include "platform/report/report.h"
#include "platform/text/cp1252.h"
#include "shell/run.h"

namespace trv07 {

void Run::ReportRelease::operator()(report::Report* r) const { delete r; }

Run::~Run() = default;

void Run::REPORTE_CARGAR() { REPORT.reset(new report::Report(cheque_layout())); }

bool Run::REPORTE_ABRIR() {
  report::Status st = REPORT->open();
  if (!st.ok) H.ui->message("No se pudo abrir el reporte: " + st.text(), "Imprimir", ui::Icon::Exclamation);
  return st.ok;
}

void Run::REPORTE_FUENTE() { REPORT->override_font(QRB.TYPEFACE.str(), QRB.FONTSIZE, QRB.FONTCOLOR, QRB.FONTSTYLE); }

void Run::REPORTE_HORIZONTAL() { REPORT->set_landscape(true); }

void Run::REPORTE_A_VISTA_PREVIA() {
  REPORT->set_page_sink([this](const std::string& path) {
    QPREVIEW_t e;
    e.FILENAME = text::from_utf8(path);
    QPREVIEW.push_back(e);
  });
}

bool Run::IMPRIMIR_DETALLE() {
  std::vector<BandValue> values = VALORES_BANDA();
  report::Status st = REPORT->print_band(values);
  if (!st.ok) {
    // The entry's order may already be committed: the error row names it,
    // and its cheque stays among those never printed.
    RRU_ERROR("ERROR NO SE PUDO GENERAR LA PAGINA PARA CONSECUTIVO " + QGCIG.CNS.str() + ": " + st.text());
    LOC.ERROR = 1;
    return false;
  }
  ++PAGINAS_IMPRESAS;
  // What the page is, for the host: its journal records what reached paper,
  // its summary what became of the entry.
  host::Deliveries::Page p;
  p.number = PAGINAS_IMPRESAS;
  p.source = QGCIG.FUENTE.str();
  p.consecutive = QGCIG.CNS.str();
  if (QGCIG.FUENTE.clip() == std::string_view("MBC")) {
    p.bank = MBC.BANCO.str();
    p.account = MBC.CTA_BCO.str();
    p.cheque = MBC.N_CHEQUE.str();
    p.posted = true;
  } else {
    p.bank = DTO.BANCO.str();
    p.account = DTO.CTA_BCO.str();
    p.cheque = LOC.N_CHEQUE.str();
    p.posted = LOC.IMPRIME == "0";
  }
  if (H.deliveries) H.deliveries->page_made(p);
  if (H.events)
    H.events->page_made(PAGINAS_IMPRESAS, p.bank, p.account, LOC.N_CHEQUE.clip(), LOC.N_CBTE.clip(), LOC.NETO);
  if (AL_IMPRIMIR) AL_IMPRIMIR(*this);
  return true;
}

void Run::REPORTE_FIN_PAGINA() { REPORT->end_page(); }

void Run::REPORTE_CERRAR() { REPORT->close(); }

void Run::IMPRESORA_A_ARCHIVO() {
  if (!H.printer) return;
  QRB.SAVPRINTER = text::from_utf8(H.printer->device_name());
  H.printer->set_device_name(text::to_utf8(QRB.GENPRINT.clip()));
  H.printer->set_print_to_file(true);
  H.printer->set_print_file(text::to_utf8(QRB.TMPFILE.clip()));
}

void Run::IMPRESORA_COPIAS() {
  if (H.printer) H.printer->set_copies(QRB.NCOPIAS);
}

void Run::VISTA_PREVIA() {
  std::vector<std::string> images;
  images.reserve(QPREVIEW.size());
  for (const auto& e : QPREVIEW) images.push_back(text::to_utf8(e.FILENAME.clip()));
  static const std::vector<report::Page> kNone;
  static const report::PageList kNoPages(kNone);
  CTL.IMPRIMIR = H.preview && H.preview->show(images, REPORT ? REPORT->pages() : kNoPages) ? 1 : 0;
}

void Run::IMPRIMIR_PAGINAS() {
  if (!H.printer || !REPORT) return;
  report::Status st = H.printer->print(REPORT->pages());
  // A job the host withheld (the run was stopped before it left) reached no
  // paper and did not fail: the host says so itself.
  if (!st.ok && st.code == print::kWithheld) return;
  // A job that did not reach the printer must not pass for printed.
  if (!st.ok) H.ui->message("No se pudo imprimir: " + st.text(), "Imprimir", ui::Icon::Exclamation);
  if (H.events && REPORT->page_count() > 0) {
    const std::string donde = st.ok ? H.printer->last_job() : H.printer->destination();
    H.events->delivery(host::Delivery::PrintJob, text::from_utf8(donde), st.ok, st.text());
  }
  if (!st.ok) return;
  if (H.deliveries && REPORT->page_count() > 0)
    H.deliveries->printed(text::from_utf8(H.printer->device_name()), H.printer->print_to_file(),
                          text::from_utf8(H.printer->last_job()));
}

}  // namespace trv07
