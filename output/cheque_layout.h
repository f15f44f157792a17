// The cheque-and-voucher page: the one detail band of the cheque report, its
// 114 controls (items 2 to 115; the band is item 1) with their positions,
// fonts, alignments and display formats, and the 99 value fields bound in
// item order with the labels skipped.
#pragma once
#include "platform/report/layout.h"

namespace trv07 {

const report::Layout& cheque_layout();

// Index of each bound variable in the band's values. The date parts are
// bound twice: on the cheque face and on the voucher.
enum ChequeBinding : int {
  BIND_VLRNET = 0,
  BIND_RPT_ANOPAG,
  BIND_RPT_MESPAG,
  BIND_RPT_DIAPAG,
  BIND_LOC_RAZONSOCIAL,
  BIND_LINMNT1,
  BIND_LINMNT2,
  BIND_RPT_ANOPAG_2,
  BIND_RPT_DIAPAG_2,
  BIND_RPT_MESPAG_2,
  BIND_LOC_N_CBTE,
  BIND_LOC_BCO_DESCRIPCION,
  BIND_LOC_CTA_BCO,
  BIND_LOC_N_CHEQUE,
  BIND_LOC_CUENTA_PRO,
  BIND_GLO_USUARIO,
  BIND_LOC_BENEFICIARIO,
  BIND_LOC_DSC_TERCERO,
  BIND_PRO_NIT,
  BIND_LOC_CUENTA = 19,     // + row - 1, rows 1 to 20
  BIND_LOC_VR_CUENTA = 39,  // + row - 1
  BIND_LOC_TIPO = 59,       // + row - 1
  BIND_LOC_DCS_FCT = 79,    // + row - 1
  BIND_COUNT = 99,
};

// Voucher rows printed: 1 to 20.
constexpr int kChequeRows = 20;

}  // namespace trv07
