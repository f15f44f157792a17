// Routines of cheque generation not built yet.
#include "shell/run.h"

namespace trv07 {
void Run::PROCESAR_LOTE() {}
void Run::LIMPIAR_ITEM() {}
void Run::PROCESAR_ORDEN() {}
void Run::VALIDAR_DETALLE() {}
void Run::LINEAS_COMPROBANTE() {}
void Run::REIMPRIMIR_MOVIMIENTO() {}
void Run::LINEAS_MOVIMIENTO() {}
void Run::MONTO_FECHA() {}
}  // namespace trv07
