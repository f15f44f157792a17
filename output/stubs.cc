// Output routines not built yet.
#include "shell/run.h"

namespace report {
// Completes the type, so that the delete in ReportRelease acts on a complete class.
class Report {};
}  // namespace report

namespace trv07 {
Run::~Run() = default;
void Run::ReportRelease::operator()(report::Report* r) const { delete r; }
// With IMPRIMIR at 0, ENTREGAR_PAGINAS goes past the printing step.
void Run::VISTA_PREVIA() { CTL.IMPRIMIR = 0; }
void Run::IMPRIMIR_PAGINAS() {}
void Run::REPORTE_CARGAR() {}
void Run::REPORTE_ABRIR() {}
void Run::REPORTE_FUENTE() {}
void Run::REPORTE_HORIZONTAL() {}
void Run::REPORTE_A_VISTA_PREVIA() {}
void Run::REPORTE_FIN_PAGINA() {}
void Run::REPORTE_CERRAR() {}
void Run::IMPRESORA_A_ARCHIVO() {}
void Run::IMPRESORA_COPIAS() {}
}  // namespace trv07
