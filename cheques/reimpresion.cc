// REIMPRIMIR_MOVIMIENTO: a cheque already issued, reprinted from its bank
// movement (MBC) alone: nothing is posted and no transaction is opened.
//   1. the movement is fetched; a missing one is passed over in silence;
//   2. the progress step;
//   3. the supplier; a missing one is told to the user and the entry ends;
//   4-7. the supplier's bank, account line, name and the payee line;
//   8. the amount and date fields;
//   9-12. the paying bank, account, voucher number in 8 digits, cheque number;
//   13. the movement is marked printed (that column alone), when it was not yet;
//   14. its lines fill the voucher rows (LINEAS_MOVIMIENTO);
//   15. the page is printed; when it cannot be made, the mark is put back.
// LINEAS_MOVIMIENTO: the statement on MBCD for the movement's lines, in item
// order; the first 20 fill the voucher rows. A failing statement is the stop
// message; when the user ends the program there, the batch takes no more
// entries, this page is not printed and the movement keeps its old mark.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/cp1252.h"
#include "platform/ui/ui.h"
#include "shell/run.h"

namespace trv07 {
namespace {

// The movement's columns that must still be as fetched for its printed mark
// to be written.
const std::vector<std::string> kSameMovement = {"N_CHEQUE", "ANULADO"};

// The stored voucher number, digits only, as 8 digits with leading zeros
// (more digits are shown whole); a number that is not only digits is shown
// as stored, a blank one stays blank.
std::string comprobante_8(std::string_view stored) {
  stored = text::ltrim(text::rtrim(stored));
  if (stored.empty()) return "";
  for (char c : stored)
    if (c < '0' || c > '9') return std::string(stored);
  std::string digits(stored);
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  return digits.size() >= 8 ? digits : std::string(8 - digits.size(), '0') + digits;
}

}  // namespace

void Run::REIMPRIMIR_MOVIMIENTO() {
  // Step 1.
  H.Access_MBC.clear();
  MBC.CNSMBC = QGCIG.CNS.clip();
  if (!H.Access_MBC.fetch()) return;

  // Step 2.
  AVANCE_ENTRADA();

  // Step 3.
  H.Access_PRO.clear();
  PRO.IDTERCERO = MBC.IDTERCERO;
  // An id longer than its field is no supplier's, whatever its first characters.
  if (H.Access_MBC.misfit("IDTERCERO") || H.Access_PRO.get() != 0) {
    H.ui->message("TERCERO NO ENCONTRADO", "Imprimir", ui::Icon::Information);
    return;
  }

  // Step 4.
  H.Access_BCO.clear();
  BCO.CODIGO = PRO.BANCO;
  if (H.Access_PRO.misfit("BANCO") || !H.Access_BCO.fetch()) H.Access_BCO.clear();

  // Step 5: no account number, no account line.
  LOC.CUENTA_PRO.clear();
  if (!PRO.CUENTA.blank()) LOC.CUENTA_PRO = PRO.CUENTA.str() + " - " + BCO.DESCRIPCION.str();
  TIPO_CUENTA_PRO();

  // Steps 6-7: names are not trimmed inside the payee line.
  LOC.DSC_TERCERO = PRO.RAZONSOCIAL.clip();
  if (MBC.OTRO_BENEF != "1") {
    LOC.RAZONSOCIAL = "*** " + std::string(PRO.RAZONSOCIAL.view()) + " **********";
  } else {
    LOC.RAZONSOCIAL = "*** " + std::string(MBC.BENEFICIARIO.view()) + " **********";
    LOC.BENEFICIARIO = MBC.BENEFICIARIO.clip();
  }

  // Step 8.
  LOC.NETO = MBC.VALOR;
  MONTO_FECHA();

  // Steps 9-12.
  H.Access_BCO.clear();
  BCO.CODIGO = MBC.BANCO;
  if (H.Access_MBC.misfit("BANCO") || !H.Access_BCO.fetch()) H.Access_BCO.clear();
  LOC.BCO_DESCRIPCION = BCO.DESCRIPCION.clip();
  LOC.CTA_BCO = MBC.CTA_BCO.clip();
  LOC.N_CBTE = comprobante_8(MBC.N_CBTE.view());
  LOC.N_CHEQUE = MBC.N_CHEQUE.clip().substr(0, 16);

  // Step 13: outside any transaction; the outcome of the write is not checked.
  // Only the mark is written, and only while the movement still carries the
  // number and the cancellation mark it was fetched with: a cancellation or a
  // new number given to it by another program since then stays, unmarked.
  const std::string impreso_antes = MBC.IMPRESO.str();
  const bool marcado = impreso_antes != "1";
  if (marcado) {
    MBC.IMPRESO = "1";
    H.Access_MBC.put({"IMPRESO"}, kSameMovement);
  }

  // Step 14.
  LINEAS_MOVIMIENTO();
  if (TERMINAR) {
    if (marcado) {
      MBC.IMPRESO = impreso_antes;
      H.Access_MBC.put({"IMPRESO"}, kSameMovement);
    }
    return;
  }

  // Step 15. A page that could not be made leaves the movement's mark as it was.
  if (!IMPRIMIR_DETALLE() && marcado) {
    MBC.IMPRESO = impreso_antes;
    H.Access_MBC.put({"IMPRESO"}, kSameMovement);
  }
}

void Run::LINEAS_MOVIMIENTO() {
  for (int n = 1; n <= kVoucherRowsHeld; ++n) LOC.CUENTA[n].clear();
  LOC.FILTRADO =
      "SELECT * FROM MBCD  WHERE MBCD.CNSMBC = " + SVC.FMTSQLVAL(MBC.CNSMBC.view()) + " ORDER BY MBCD.CNSMBC,MBCD.ITEM";
  CTL.FILA_MOV = 0;
  if (H.Access_MBCD.sql(LOC.FILTRADO.clip()) != 0) {
    const std::string aviso = std::to_string(H.Access_MBCD.error_code()) + " " + H.Access_MBCD.error_text();
    if (!H.ui->stop(aviso)) TERMINAR = true;
    return;
  }
  while (H.Access_MBCD.next()) {
    ++CTL.FILA_MOV;
    if (CTL.FILA_MOV > kChequeRows) continue;
    const int n = CTL.FILA_MOV;
    LOC.CUENTA[n] = MBCD.CUENTA.clip().substr(0, 16);
    LOC.VR_CUENTA[n] = MBCD.VALOR;
    LOC.TIPO[n] = MBCD.TIPO.clip().substr(0, 4);
  }
}

}  // namespace trv07
