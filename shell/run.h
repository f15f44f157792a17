// One run of TRV07: the working data as members and the routines of the run
// as member functions without arguments. The routines are defined in the
// folder of their subsystem: shell/ (the run and its exit, progress),
// cheques/ (batch, orders, validation, voucher lines, reprint, amounts),
// output/ (the report's page, destinations, e-mail notices).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/context.h"
#include "platform/text/packed_list.h"
#include "platform/ui/ui.h"
#include "shell/working_data.h"

namespace report {
class Report;
}
namespace files {
class TextFile;
}

namespace trv07 {

// A value bound to a field of the report, as the report reads it.
using BandValue = std::variant<std::string, double>;

class Run {
 public:
  explicit Run(host::Context& ctx);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The run from call to return.
  void RUN();

  // Shell.
  void CERRAR_PROCESO();
  void ACTUALIZAR_PROGRESO();
  void AVANCE_ENTRADA();  // progress step of one entry taken up

  // Cheque generation.
  void PROCESAR_LOTE();
  void LIMPIAR_ITEM();
  void PROCESAR_ORDEN();
  void TIPO_CUENTA_PRO();  // the account type after the supplier account's line
  void VALIDAR_DETALLE();
  void LEER_DETALLE();                                       // steps 1-2 of VALIDAR_DETALLE, which may come before it
  std::string FILTRO_DETALLE(std::string_view consecutivo);  // the statement on CIGD for an order's lines
  void LINEAS_COMPROBANTE();
  void REIMPRIMIR_MOVIMIENTO();
  void LINEAS_MOVIMIENTO();
  void MONTO_FECHA();

  // Output.
  void ABRIR_MARCA();
  void ENTREGAR_PAGINAS();
  void COPIAR_PAGINAS(const std::string& base);  // the page copies and the index, all or none
  // The copies numbered so under the base, of an earlier run: removed when they are page images.
  void QUITAR_COPIAS_ANTERIORES(const std::string& base, const std::vector<long>& numeros);
  void VISTA_PREVIA();
  void ENVIAR_CORREOS();
  // Report and printer steps of the run.
  void REPORTE_CARGAR();                   // load the report from its layout, fields bound
  bool REPORTE_ABRIR();                    // open it: no page yet; false when it cannot make pages
  void REPORTE_FUENTE();                   // the host's font for all items
  void REPORTE_HORIZONTAL();               // landscape
  void REPORTE_A_VISTA_PREVIA();           // finished pages become page images listed in QPREVIEW
  void REPORTE_FIN_PAGINA();               // end the current page
  void REPORTE_CERRAR();                   // close the report
  void IMPRESORA_A_ARCHIVO();              // "Disco": the printer prints into QRB:TMPFILE
  void IMPRESORA_COPIAS();                 // copies from QRB:NCOPIAS
  void IMPRIMIR_PAGINAS();                 // send the previewed pages to the printer
  bool IMPRIMIR_DETALLE();                 // prints the detail band: one page; false when it could not be made
  std::vector<BandValue> VALORES_BANDA();  // the report's 99 bound values now

  // The host context of the calling thread and its parts.
  host::Context& H;
  host::GLO_t& GLO;
  host::QRB_t& QRB;
  host::Services& SVC;

  // Row buffers of the thread, by their table's name.
  host::CIG_t& CIG;
  host::CIGT_t& CIGT;
  host::CIGD_t& CIGD;
  host::FPF_t& FPF;
  host::BCO_t& BCO;
  host::BCU_t& BCU;
  host::FCT_t& FCT;
  host::PRO_t& PRO;
  host::MBC_t& MBC;
  host::MBCD_t& MBCD;
  host::MCH_t& MCH;
  host::CUE_t& CUE;
  host::RRU_t& RRU;

  // Working data.
  LOC_t LOC;
  RPT_t RPT;
  DTO_t DTO;
  CTL_t CTL;
  PROGRESS_t PROGRESS;
  Fixed<18> VLRNET;
  Fixed<100> LINMNT1;
  Fixed<100> LINMNT2;
  std::vector<QFCT_t> QFCT;
  std::vector<QCIG_t> QCIG;
  std::vector<MCH_t> QMCH;
  // Packed: a run of 100,000 orders keeps its lists in a few megabytes.
  text::PackedList<QUEEMAIL_t> QUEEMAIL;
  text::PackedList<QPREVIEW_t> QPREVIEW;
  host::QGCIG_t QGCIG;  // the selection entry being handled

  // Objects of the run.
  std::unique_ptr<ui::Window> PROGRESSWINDOW;
  struct ReportRelease {
    void operator()(report::Report* r) const;
  };
  std::unique_ptr<report::Report, ReportRelease> REPORT;
  files::TextFile& ASC4;  // the thread's text work file
  std::string ASC4_NAME;  // the name it is opened under, the run's own
  // The user ended the program at a stop message: the batch takes no more entries.
  bool TERMINAR = false;
  // The order's lines were read ahead of their validation (LEER_DETALLE),
  // with the statement's outcome.
  bool DETALLE_LEIDO = false;
  int DETALLE_RC = 0;
  int PAGINAS_IMPRESAS = 0;  // pages printed so far: the number of the next page image is this plus one
  // Called with the run at each print of the detail band, after the page is made (for the host's tests).
  std::function<void(Run&)> AL_IMPRIMIR;

  // Adds one row to the error log; its outcome goes to the host's events.
  void RRU_ERROR(std::string_view message, host::RowKind kind = host::RowKind::Error);
  // True when the batch must take no more entries: the user ended the
  // program at a stop message, the host asked to stop, or the error log can
  // no longer be written.
  bool PARAR_LOTE();
  // Leaves a line (UTF-8) for the host's summary, once per run.
  void AVISO_DATOS(const std::string& line_utf8);
  // After an exception stopped the run: rolls back an open transaction,
  // closes the table groups it opened, and releases what it created.
  void CERRAR_TRAS_FALLO();
  // The final release of everything the run created.
  void LIBERAR();
};

}  // namespace trv07
