// LINEAS_COMPROBANTE: the voucher rows of the order being processed.
//   1. when the posting left no lines in QMCH, the lines already posted for
//      the order are read from MCH (a failing statement writes one row and
//      the voucher goes without lines);
//   2. the lines are sorted by type, then account;
//   3. line n fills voucher row n (up to 30 rows; the page shows 20): its
//      account cut to 16, amount, type, and a description: "CANCELA FAC "
//      or "ABONO A FAC " for a line that pays one of the order's invoices,
//      the account's name otherwise.
// The order is never failed here.
#include <algorithm>
#include <string>

#include "platform/text/amounts.h"
#include "platform/text/cp1252.h"
#include "shell/run.h"

namespace trv07 {

void Run::LINEAS_COMPROBANTE() {
  // Step 1.
  if (QMCH.empty()) {
    const std::string cns = QGCIG.TIPO == "N" ? CIG.CNSCIG.str() : CIGT.CNSCIGT.str();
    LOC.FILTRADO = "SELECT * FROM MCH WHERE MCH.MCPCNS = " + SVC.FMTSQLVAL(cns);
    if (H.Access_MCH.sql(LOC.FILTRADO.clip()) != 0) {
      RRU_ERROR("ERROR EN SENTENCIA SQL " + LOC.FILTRADO.str() + " " + H.Access_MCH.error_text());
    } else {
      while (H.Access_MCH.next()) QMCH.push_back(MCH);
    }
  }

  // Step 2: lines of equal type and account keep the order they came in.
  std::stable_sort(QMCH.begin(), QMCH.end(), [](const MCH_t& a, const MCH_t& b) {
    if (a.TIPO.clip() != b.TIPO.clip()) return a.TIPO.clip() < b.TIPO.clip();
    return a.CUENTA.clip() < b.CUENTA.clip();
  });

  // Step 3.
  const int32_t lineas = static_cast<int32_t>(QMCH.size());
  for (CTL.FILA = 1; CTL.FILA <= lineas && CTL.FILA <= kVoucherRowsHeld; ++CTL.FILA) {
    const int n = CTL.FILA;
    const MCH_t& linea = QMCH[static_cast<size_t>(n - 1)];
    LOC.CUENTA[n] = linea.CUENTA.clip().substr(0, 16);
    LOC.VR_CUENTA[n] = linea.VALOR;
    LOC.TIPO[n] = linea.TIPO.clip();

    const std::string_view referencia = text::rtrim(linea.REFERENCIA2.clip().substr(0, 16));
    // A line without a reference (the bank's credit) pays no invoice.
    auto factura = referencia.empty() ? QFCT.end() : std::find_if(QFCT.begin(), QFCT.end(), [&](const QFCT_t& f) {
      return text::same(f.N_FACTURA.view(), referencia);
    });
    if (factura != QFCT.end()) {
      // Settled when nothing is left to pay, to the cent.
      const bool cancela = text::round_cents(factura->VR_TOTAL - factura->ACUM_PAG) == 0;
      LOC.DCS_FCT[n] = (cancela ? "CANCELA FAC " : "ABONO A FAC ") + factura->N_FACTURA.str();
    } else {
      // An account missing from the chart of accounts gets a blank description.
      CUE.COMPANIA = linea.COMPANIA.clip();
      CUE.CUENTA = linea.CUENTA.clip();
      LOC.DCS_FCT[n] = H.Access_CUE.fetch() ? CUE.DESCRIPCION.clip() : std::string_view();
    }
  }
}

}  // namespace trv07
