// The cheque-and-voucher page: the one detail band of the cheque report, its
// 114 controls (items 2 to 115; the band is item 1) with their positions,
// fonts, alignments and display formats, and the 99 value fields bound in
// item order with the labels skipped.
#pragma once
#include "platform/report/layout.h"

namespace trv07 {

const report::Layout& cheque_layout();

// Voucher rows printed: 1 to 20.
constexpr int kChequeRows = 20;

// The values bound to the page's fields, in item order with the labels
// skipped: the one list from which the band's values (output/banda.cc), their
// indices BIND_NAME and their count follow. VALUE(NAME, VARIABLE) binds one
// value of the run; ROWS(NAME, VARIABLE) one per printed voucher row,
// VARIABLE[1] to VARIABLE[kChequeRows]. The date parts are bound twice: on
// the cheque face (year, month, day) and on the voucher (year, day, month).
#define TRV07_CHEQUE_BINDINGS(VALUE, ROWS)        \
  VALUE(VLRNET, VLRNET)                           \
  VALUE(RPT_ANOPAG, RPT.ANOPAG)                   \
  VALUE(RPT_MESPAG, RPT.MESPAG)                   \
  VALUE(RPT_DIAPAG, RPT.DIAPAG)                   \
  VALUE(LOC_RAZONSOCIAL, LOC.RAZONSOCIAL)         \
  VALUE(LINMNT1, LINMNT1)                         \
  VALUE(LINMNT2, LINMNT2)                         \
  VALUE(RPT_ANOPAG_2, RPT.ANOPAG)                 \
  VALUE(RPT_DIAPAG_2, RPT.DIAPAG)                 \
  VALUE(RPT_MESPAG_2, RPT.MESPAG)                 \
  VALUE(LOC_N_CBTE, LOC.N_CBTE)                   \
  VALUE(LOC_BCO_DESCRIPCION, LOC.BCO_DESCRIPCION) \
  VALUE(LOC_CTA_BCO, LOC.CTA_BCO)                 \
  VALUE(LOC_N_CHEQUE, LOC.N_CHEQUE)               \
  VALUE(LOC_CUENTA_PRO, LOC.CUENTA_PRO)           \
  VALUE(GLO_USUARIO, GLO.USUARIO)                 \
  VALUE(LOC_BENEFICIARIO, LOC.BENEFICIARIO)       \
  VALUE(LOC_DSC_TERCERO, LOC.DSC_TERCERO)         \
  VALUE(PRO_NIT, PRO.NIT)                         \
  ROWS(LOC_CUENTA, LOC.CUENTA)                    \
  ROWS(LOC_VR_CUENTA, LOC.VR_CUENTA)              \
  ROWS(LOC_TIPO, LOC.TIPO)                        \
  ROWS(LOC_DCS_FCT, LOC.DCS_FCT)

// Index of each bound value in the band's values; a ROWS entry gives the
// index of row 1, row r being BIND_NAME + r - 1.
enum ChequeBinding : int {
#define TRV07_BINDING_INDEX(NAME, VARIABLE) BIND_##NAME,
#define TRV07_BINDING_ROWS(NAME, VARIABLE) BIND_##NAME, BIND_##NAME##_LAST = BIND_##NAME + kChequeRows - 1,
  TRV07_CHEQUE_BINDINGS(TRV07_BINDING_INDEX, TRV07_BINDING_ROWS)
#undef TRV07_BINDING_INDEX
#undef TRV07_BINDING_ROWS
      BIND_COUNT
};
static_assert(BIND_COUNT == 99, "the page binds 99 values");

}  // namespace trv07
