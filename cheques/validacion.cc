// VALIDAR_DETALLE: the detail lines of the order being processed.
//   1. the statement on CIGD for the order's lines (a global order's lines
//      by CIGD.CNSCIGT), ordered by plain order, then invoice;
//   2. a failing statement writes one row and reads no line;
//   3. every line, in order, is checked: payment form exists, is a cheque,
//      bank exists, branch exists, invoice exists; the first failing check
//      writes its row and the reading goes on with the next line, so one
//      run reports every faulty line of the order;
//   4. a sound line is collected: the invoice into QFCT, its plain order into
//      QCIG once, and the first non-blank bank, branch, account, source
//      reference and cheque number for the posting and the cheque.
// The CIGD row buffer is left holding the last line read: the caller takes
// its bank as the paying bank.
#include <algorithm>
#include <string>

#include "platform/text/cp1252.h"
#include "shell/run.h"

namespace trv07 {

std::string Run::FILTRO_DETALLE(std::string_view consecutivo) {
  if (QGCIG.TIPO == "N")
    return "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = " + SVC.FMTSQLVAL(consecutivo) +
           " ORDER BY CIGD.CNSCIG,CIGD.CNSFCT";
  return "SELECT * FROM CIGD  WHERE CIGD.CNSCIGT = " + SVC.FMTSQLVAL(consecutivo) + " ORDER BY CIGD.CNSCIG,CIGD.CNSFCT";
}

void Run::LEER_DETALLE() {
  // An order without lines must not inherit the previous order's last line.
  H.Access_CIGD.clear();

  // Step 1.
  LOC.FILTRADO = FILTRO_DETALLE(QGCIG.TIPO == "N" ? CIG.CNSCIG.view() : CIGT.CNSCIGT.view());
  DETALLE_RC = H.Access_CIGD.sql(LOC.FILTRADO.clip());
  DETALLE_LEIDO = true;

  // On a database server the four lookups of every line are sent together
  // now; the lines are still checked one by one, in their fixed order, by
  // VALIDAR_DETALLE.
  if (DETALLE_RC == 0 && H.Access_CIGD.sends_ahead()) {
    host::CIGD_t linea;
    for (size_t k = 0; H.Access_CIGD.peek(k, &linea); ++k) {
      host::FPF_t forma;
      forma.CODIGO = linea.FORMAPAGO;
      H.Access_FPF.prefetch(&forma);
      host::BCO_t banco;
      banco.CODIGO = linea.BANCO;
      H.Access_BCO.prefetch(&banco);
      host::BCU_t sucursal;
      sucursal.BANCO = linea.BANCO;
      sucursal.SUCURSAL = linea.SUCURSAL;
      H.Access_BCU.prefetch(&sucursal);
      host::FCT_t factura;
      factura.CNSFCT = linea.CNSFCT;
      H.Access_FCT.prefetch(&factura);
    }
  }
}

void Run::VALIDAR_DETALLE() {
  // Steps 1-2: the lines may have been read already, ahead of the checks
  // of the supplier (PROCESAR_ORDEN); their statement's failure is told here.
  if (!DETALLE_LEIDO) LEER_DETALLE();
  DETALLE_LEIDO = false;
  if (DETALLE_RC != 0) {
    RRU_ERROR("ERROR EN SENTENCIA SQL " + LOC.FILTRADO.str() + " " + H.Access_CIGD.error_text());
    LOC.ERROR = 1;
    return;
  }

  // Step 3.
  while (H.Access_CIGD.next()) {
    // A code longer than its field names no row: the line is refused with
    // the whole code, never looked up by its first characters.
    auto completo = [this](const char* columna, std::string_view campo, bool* cortado) {
      const std::string* w = H.Access_CIGD.misfit(columna);
      if (cortado) *cortado = w != nullptr;
      return w ? *w : std::string(text::rtrim(campo));
    };
    bool forma_cortada, banco_cortado, sucursal_cortada, factura_cortada;
    const std::string forma = completo("FORMAPAGO", CIGD.FORMAPAGO.view(), &forma_cortada);
    const std::string banco = completo("BANCO", CIGD.BANCO.view(), &banco_cortado);
    const std::string sucursal = completo("SUCURSAL", CIGD.SUCURSAL.view(), &sucursal_cortada);
    completo("CNSFCT", CIGD.CNSFCT.view(), &factura_cortada);
    H.Access_FPF.clear();
    FPF.CODIGO = CIGD.FORMAPAGO;
    if (forma_cortada || H.Access_FPF.get() != 0) {
      RRU_ERROR("ERROR FORMA DE PAGO " + forma + " NO ENCONTRADA");
      LOC.ERROR = 1;
      continue;
    }
    if (text::upper(FPF.TIPO.clip()) != "C") {
      RRU_ERROR("ERROR FORMA DE PAGO " + forma + " NO ES CHEQUE");
      LOC.ERROR = 1;
      continue;
    }
    H.Access_BCO.clear();
    BCO.CODIGO = CIGD.BANCO;
    if (banco_cortado || !H.Access_BCO.fetch()) {
      RRU_ERROR("ERROR BANCO " + banco + " NO ENCONTRADO");
      LOC.ERROR = 1;
      continue;
    }
    H.Access_BCU.clear();
    BCU.BANCO = CIGD.BANCO;
    BCU.SUCURSAL = CIGD.SUCURSAL;
    if (sucursal_cortada || !H.Access_BCU.fetch()) {
      RRU_ERROR("ERROR BANCO " + banco + " Y SUCURSAL " + sucursal + " NO ENCONTRADO");
      LOC.ERROR = 1;
      continue;
    }
    H.Access_FCT.clear();
    FCT.CNSFCT = CIGD.CNSFCT;
    if (factura_cortada || !H.Access_FCT.fetch()) {
      RRU_ERROR("ERROR COMPROMISO " + completo("N_FACTURA", CIGD.N_FACTURA.view(), nullptr) + " NO ENCONTRADA");
      LOC.ERROR = 1;
      continue;
    }

    // Step 4.
    if (LOC.CTA_BCO.blank()) LOC.CTA_BCO = CIGD.CTA_BCO.clip();
    QFCT_t f;
    f.CNSCIG = CIGD.CNSCIG.clip();
    f.CNSFCT = CIGD.CNSFCT.clip();
    f.N_FACTURA = CIGD.N_FACTURA.clip();
    f.IDTERCERO = CIG.IDTERCERO.clip();
    f.VR_TOTAL = FCT.VR_TOTAL;
    f.ACUM_PAG = FCT.ACUM_PAG;
    QFCT.push_back(f);
    // QCIG stays in ascending order, so the duplicate test is a binary search.
    const std::string_view orden = CIGD.CNSCIG.clip();
    auto donde = std::lower_bound(QCIG.begin(), QCIG.end(), orden,
                                  [](const QCIG_t& e, std::string_view k) { return e.CNSCIG.clip() < k; });
    if (donde == QCIG.end() || donde->CNSCIG.clip() != orden) {
      QCIG_t q;
      q.CNSCIG = orden;
      QCIG.insert(donde, q);
    }
    if (LOC.N_CHEQUE.blank()) LOC.N_CHEQUE = CIGD.N_CHEQUE.view();
    if (DTO.BANCO.blank()) DTO.BANCO = CIGD.BANCO.view();
    if (DTO.SUCURSAL.blank()) DTO.SUCURSAL = CIGD.SUCURSAL.view();
    if (DTO.CTA_BCO.blank()) DTO.CTA_BCO = CIGD.CTA_BCO.view();
    if (DTO.TABLACNS.blank()) DTO.TABLACNS = CIGD.TABLACNS.view();
    if (DTO.EGRESOBCO.blank()) DTO.EGRESOBCO = FPF.TIPO.view();
  }
}

}  // namespace trv07
