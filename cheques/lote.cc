// PROCESAR_LOTE: the batch over the selection.
//   1. the posting options group DTO is cleared;
//   2. the three posting options are read from their system variables, once
//      per run, also when the selection holds only bank movements;
//   3. the number of entries is taken once;
//   4. every entry, in queue order: fetched into QGCIG, the per-entry reset,
//      "MBC" goes to the reprint, anything else to the payment order, the
//      reset again. A failed entry never stops the batch; the user ending
//      the program at a stop message, the host asking to stop (a signal)
//      and an error log that can no longer be written do, between entries.
// LIMPIAR_ITEM: the per-entry reset, so that nothing of one entry's page,
// lists or posting options reaches the next.
#include "platform/text/fields.h"
#include "shell/run.h"

namespace trv07 {

void Run::PROCESAR_LOTE() {
  DTO.clear();
  CTL.NRO_EGRESO =
      text::whole_number(SVC.LEERVARSIS("CIG:NRO_EGRESO", 0, "Forma de generar nro egreso", "Numerica", "1"));
  CTL.CBTE_BCO = text::whole_number(
      SVC.LEERVARSIS("MCH:Cbte_Bco", 0, "Contabilizar Egresos por Comporbante de Cuenta Bancaria", "Numerica", "0"));
  CTL.DETALLE = text::whole_number(
      SVC.LEERVARSIS("Mch:Detalle", 0, "Detalle de Contabilizaci\xF3n por el Tercero", "Numerica", "0"));

  const int32_t entradas = static_cast<int32_t>(GLO.QGCIG.size());
  for (CTL.POSICION = 1; CTL.POSICION <= entradas && !PARAR_LOTE(); ++CTL.POSICION) {
    QGCIG = GLO.QGCIG[static_cast<size_t>(CTL.POSICION - 1)];
    if (H.events) H.events->entry_taken(CTL.POSICION, QGCIG.CNS.view(), QGCIG.FUENTE.view(), QGCIG.TIPO.view());
    LIMPIAR_ITEM();
    if (QGCIG.FUENTE.clip() == std::string_view("MBC"))
      REIMPRIMIR_MOVIMIENTO();
    else
      PROCESAR_ORDEN();
    LIMPIAR_ITEM();
    if (H.events) H.events->entry_done();
  }
}

void Run::LIMPIAR_ITEM() {
  QCIG.clear();
  LOC.NETO = 0;
  LOC.BENEFICIARIO.clear();
  LOC.CUENTA_PRO.clear();
  LOC.N_CBTE.clear();
  for (int n = 1; n <= kVoucherRowsHeld; ++n) {
    LOC.CUENTA[n].clear();
    LOC.VR_CUENTA[n] = 0;
    LOC.TIPO[n].clear();
    LOC.DCS_FCT[n].clear();
  }
  LOC.N_CHEQUE.clear();
  VLRNET.clear();
  RPT.ANOPAG.clear();
  RPT.MESPAG.clear();
  RPT.DIAPAG.clear();
  LINMNT1.clear();
  LINMNT2.clear();
  LOC.CTA_BCO.clear();
  DTO.clear();
  QMCH.clear();
  QFCT.clear();
}

}  // namespace trv07
