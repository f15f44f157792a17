// PROCESAR_ORDEN: one payment order, plain (CIG) or global (CIGT), becomes
// one printed cheque-and-voucher page, inside one transaction.
//   1. the order starts sound (LOC:ERROR 0);
//   2. the transaction is begun over the fifteen posting tables with a lock
//      wait of one second; when it cannot be begun the entry fails at once,
//      so that nothing is written outside a transaction;
//   3. the posting options are copied into DTO;
//   4. the order is fetched inside the transaction, so that a second run
//      that waited for the lock sees the order as the first one left it;
//   5. the progress step;
//   6-7. the supplier and the supplier's bank;
//   8-11. the supplier's name, account line, payee line, other beneficiary;
//   12. the detail lines are validated;
//   13. the disbursement is posted, when the run generates (print flag "0");
//   14-15. the amount and date fields of the cheque;
//   16. the paying bank, from the last detail line read;
//   17. the voucher's ledger rows;
//   18. commit, print the page and add the supplier to the e-mail list under
//       the number of that page; or roll back. A page that cannot be made
//       after the commit (a full disk) gets its error row and no e-mail
//       entry; its cheque stays among those never printed.
// Every failure writes its error row (the error log is outside the
// transaction, so the row survives the rollback) and ends the entry.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/cp1252.h"
#include "shell/run.h"

namespace trv07 {
namespace {

// The tables of an order's transaction, in the order they are named.
const std::vector<std::string>& tablas_orden() {
  static const std::vector<std::string> t = {"MCP",  "MCH",  "SAC", "CBT",  "CBTN", "CIG",  "CIGD", "CIGH",
                                             "CIGT", "CIGN", "MBC", "MBCD", "BCT",  "GCSP", "GCSS"};
  return t;
}
constexpr int kEsperaBloqueoMs = 1000;

}  // namespace

void Run::PROCESAR_ORDEN() {
  // Step 1.
  LOC.ERROR = 0;
  DETALLE_LEIDO = false;
  const std::string cns = QGCIG.CNS.str();
  const bool plana = QGCIG.TIPO == "N";

  // Step 2. On a database server the order's row and the statement on its
  // lines travel with the beginning of the transaction, and are read inside it.
  if (H.Access_CIG.sends_ahead()) {
    if (plana) {
      host::CIG_t orden;
      orden.CNSCIG = cns;
      H.Access_CIG.prefetch(&orden);
      H.Access_CIGD.prefetch_sql(FILTRO_DETALLE(orden.CNSCIG.view()));
    } else {
      host::CIGT_t orden;
      orden.CNSCIGT = cns;
      H.Access_CIGT.prefetch(&orden);
      H.Access_CIGD.prefetch_sql(FILTRO_DETALLE(orden.CNSCIGT.view()));
    }
  }
  db::Status inicio = H.db->begin(tablas_orden(), kEsperaBloqueoMs);
  if (!inicio.ok) {
    RRU_ERROR("ERROR NO SE PUDO INICIAR LA TRANSACCION PARA CONSECUTIVO " + cns + ": " + inicio.text());
    LOC.ERROR = 1;
    return;
  }
  auto fallar = [this](const std::string& mensaje) {
    RRU_ERROR(mensaje);
    LOC.ERROR = 1;
    H.db->rollback();
  };

  // Step 3: each option narrowed to its low 8 bits.
  DTO.GEN_EGRESO = static_cast<uint8_t>(CTL.NRO_EGRESO & 0xFF);
  DTO.EGRESO_BCO = static_cast<uint8_t>(CTL.CBTE_BCO & 0xFF);
  DTO.DETALLE = static_cast<uint8_t>(CTL.DETALLE & 0xFF);

  // Step 4.
  H.Access_CIG.clear();
  if (plana) {
    CIG.CNSCIG = cns;
    if (!H.Access_CIG.fetch()) return fallar("ERROR ORDEN NO ENCONTRADA PARA CONSECUTIVO " + cns);
    LOC.N_CBTE = CIG.N_CBTE;
  } else {
    CIGT.CNSCIGT = cns;
    if (!H.Access_CIGT.fetch()) return fallar("ERROR ORDEN GLOBAL NO ENCONTRADA PARA CONSECUTIVO " + cns);
    LOC.N_CBTE = CIGT.N_CBTE;
  }

  // Step 5.
  AVANCE_ENTRADA();

  // The order's lines are read now, so that on a database server their
  // lookups travel with the supplier's row; they are checked at step 12.
  LEER_DETALLE();

  // Step 6.
  // An id longer than its field is no supplier's: it is refused whole, never
  // looked up by its first characters.
  const std::string* id_largo = plana ? H.Access_CIG.misfit("IDTERCERO") : H.Access_CIGT.misfit("IDTERCERO");
  const std::string tercero = id_largo ? *id_largo : plana ? CIG.IDTERCERO.str() : CIGT.IDTERCERO.str();
  H.Access_PRO.clear();
  PRO.IDTERCERO = tercero;
  if (id_largo || H.Access_PRO.get() != 0) return fallar("TERCERO " + tercero + " NO ENCONTRADO");

  // Step 7: a missing bank of the supplier is no error; its name is blank.
  const bool banco_pro_largo = H.Access_PRO.misfit("BANCO") != nullptr;
  H.Access_BCO.clear();
  BCO.CODIGO = PRO.BANCO;
  if (!banco_pro_largo) H.Access_BCO.fetch();
  const std::string banco_pro = BCO.DESCRIPCION.str();

  // Steps 8-9.
  LOC.DSC_TERCERO = PRO.RAZONSOCIAL.clip();
  LOC.CUENTA_PRO = PRO.CUENTA.blank() ? banco_pro : PRO.CUENTA.str() + " - " + banco_pro;
  TIPO_CUENTA_PRO();

  // Steps 10-11.
  LOC.RAZONSOCIAL = "*** " + std::string(LOC.DSC_TERCERO.clip()) + " **********";
  if (plana) {
    LOC.BENEFICIARIO.clear();
    if (CIG.OTRO_BENEF == "1") {
      LOC.BENEFICIARIO = CIG.BENEFICIARIO.view();
      LOC.RAZONSOCIAL = "*** " + std::string(LOC.BENEFICIARIO.clip()) + " **********";
    }
  }

  // Step 12: the failing lines have written their own rows.
  VALIDAR_DETALLE();
  if (LOC.ERROR != 0) {
    H.db->rollback();
    return;
  }

  // On a database server the paying bank of step 16, and the invoices the
  // posting reads again, travel with the posting's first statements.
  if (H.Access_BCO.sends_ahead()) {
    host::BCO_t pago;
    pago.CODIGO = CIGD.BANCO;
    H.Access_BCO.prefetch(&pago);
    if (LOC.IMPRIME == "0")
      for (const QFCT_t& f : QFCT) {
        host::FCT_t factura;
        factura.CNSFCT = f.CNSFCT;
        H.Access_FCT.prefetch(&factura);
      }
  }

  // Step 13.
  if (LOC.IMPRIME == "0") {
    LOC.ERROR = SVC.CONTAB_ORDEN(QCIG, QMCH, &DTO, sizeof DTO, host::dto_layout());
    LOC.N_CBTE = DTO.N_CBTE.view().substr(0, 16);
    LOC.N_CHEQUE = DTO.N_CHEQUE.view().substr(0, 16);
  }

  // Steps 14-15.
  LOC.NETO = plana ? CIG.VALOR : CIGT.VALOR;
  MONTO_FECHA();

  // Step 16.
  const std::string* banco_largo = H.Access_CIGD.misfit("BANCO");
  const std::string banco_pago = banco_largo ? *banco_largo : CIGD.BANCO.str();
  H.Access_BCO.clear();
  BCO.CODIGO = banco_pago;
  if (banco_largo || !H.Access_BCO.fetch()) return fallar("BANCO " + banco_pago + " NO ENCONTRADO");
  LOC.BCO_DESCRIPCION = BCO.DESCRIPCION.clip();

  // Step 17.
  LINEAS_COMPROBANTE();

  // Step 18.
  if (LOC.ERROR != 0) {
    H.db->rollback();
    return;
  }
  db::Status fin = H.db->commit();
  if (!fin.ok) {
    // The posting is not in the database: no cheque may be printed for it.
    RRU_ERROR("ERROR NO SE PUDO CONFIRMAR LA TRANSACCION PARA CONSECUTIVO " + cns + ": " + fin.text());
    LOC.ERROR = 1;
    return;
  }
  if (LOC.IMPRIME == "0" && H.events) H.events->entry_posted();
  if (!IMPRIMIR_DETALLE()) return;

  // The e-mail entry carries the number of the page image just printed, so
  // that an earlier entry without a page does not shift the attachments.
  QUEEMAIL_t aviso;
  aviso.EMAIL = PRO.EMAIL.view();
  aviso.EMAIL_LARGO = H.Access_PRO.misfit("EMAIL") ? 1 : 0;
  aviso.NRO = PAGINAS_IMPRESAS;
  aviso.IDTERCERO = PRO.IDTERCERO.view();
  aviso.COMPROBANTE = plana ? CIG.N_CBTE.view() : CIGT.N_CBTE.view();
  // Pages come in order, so the entry mostly goes at the end: the search is
  // made only when the last entry carries a later page.
  auto donde = !QUEEMAIL.empty() && QUEEMAIL.back().NRO > aviso.NRO
                   ? std::upper_bound(QUEEMAIL.begin(), QUEEMAIL.end(), aviso.NRO,
                                      [](int32_t nro, const QUEEMAIL_t& e) { return nro < e.NRO; })
                   : QUEEMAIL.end();
  QUEEMAIL.insert(donde, aviso);

  // The voucher shows 20 ledger lines; the ones it cannot show are reported.
  if (QMCH.size() > static_cast<size_t>(kChequeRows)) {
    const size_t fuera = QMCH.size() - kChequeRows;
    RRU_ERROR(std::string(plana ? "AVISO ORDEN " : "AVISO ORDEN GLOBAL ") + cns + " TIENE " +
                  std::to_string(QMCH.size()) + " LINEAS CONTABLES: " + std::to_string(fuera) +
                  (fuera == 1 ? " LINEA NO APARECE" : " LINEAS NO APARECEN") + " EN EL COMPROBANTE",
              host::RowKind::Warning);
  }
}

// The supplier account's line, when there is one and PRO:TIPO_CTA names its
// kind ("D" current, "S" savings): upper-cased and followed by that kind.
void Run::TIPO_CUENTA_PRO() {
  if (!LOC.CUENTA_PRO.blank()) {
    const std::string_view tipo = PRO.TIPO_CTA.clip();
    if (tipo == "D")
      LOC.CUENTA_PRO = text::upper(LOC.CUENTA_PRO.clip()) + " - " + "CUENTA CORRIENTE";
    else if (tipo == "S")
      LOC.CUENTA_PRO = text::upper(LOC.CUENTA_PRO.clip()) + " - " + "CUENTA DE AHORRO";
  }
}

}  // namespace trv07
