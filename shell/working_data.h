// The working data of one run: created when the run starts, released when it
// ends; nothing survives from one call to the next.
#pragma once
#include <cstdint>
#include <vector>

#include "host/services.h"
#include "host/tables.h"
#include "output/cheque_layout.h"
#include "platform/text/fields.h"

namespace trv07 {

using host::DTO_t;
using host::MCH_t;
using host::QCIG_t;
using text::Cstr;
using text::Fixed;

constexpr int kVoucherRowsHeld = 30;  // voucher rows held; rows 1 to 20 are printed

// The current item's values and the statement buffer. Voucher rows are
// indexed 1..30: element 0 is unused, so that row n is [n] as on the voucher.
struct LOC_t {
  Fixed<16> N_CHEQUE;
  Fixed<80> BENEFICIARIO;
  double NETO = 0;
  Cstr<10040> FILTRADO;
  Fixed<100> RAZONSOCIAL;
  Cstr<17> N_CBTE;
  double VALOR = 0;
  int32_t ERROR = 0;
  Fixed<1> IMPRIME;
  Fixed<100> CUENTA_PRO;
  Cstr<31> BCO_DESCRIPCION;
  Cstr<121> DSC_TERCERO;
  Fixed<16> CUENTA[kVoucherRowsHeld + 1];
  double VR_CUENTA[kVoucherRowsHeld + 1] = {};
  Cstr<5> TIPO[kVoucherRowsHeld + 1];
  Cstr<30> DCS_FCT[kVoucherRowsHeld + 1];
  Cstr<21> CTA_BCO;  // account of the paying bank, bound to the report
};

struct RPT_t {
  Fixed<4> ANOPAG;
  Fixed<2> MESPAG;
  Fixed<2> DIAPAG;
};

struct QFCT_t {
  Cstr<41> CNSCIG;
  Cstr<41> CNSFCT;
  Cstr<17> N_FACTURA;
  Cstr<21> IDTERCERO;
  double VR_TOTAL = 0;
  double ACUM_PAG = 0;
};

struct QUEEMAIL_t {
  Cstr<1000> EMAIL;
  int32_t NRO = 0;
  Cstr<21> IDTERCERO;
  Cstr<17> COMPROBANTE;
  // 1 when the supplier's addresses did not fit EMAIL: the notice is
  // refused, never sent to a list cut into other addresses.
  uint8_t EMAIL_LARGO = 0;
};

struct QPREVIEW_t {
  Fixed<256> FILENAME;
};

// Run control record: counters, positions, flags and e-mail texts.
struct CTL_t {
  int32_t NRO_EGRESO = 0;
  int32_t CBTE_BCO = 0;
  int32_t DETALLE = 0;
  int32_t POSICION = 0;
  int32_t PROCESADOS = 0;
  int32_t SELECCION = 0;
  int32_t FILA = 0;
  int32_t FILA_MOV = 0;
  int32_t CORTE = 0;
  int32_t LARGO = 0;
  int32_t CARACTER = 0;
  int32_t POS_VLR = 0;
  int32_t A_PROCESAR = 0;
  int32_t AVANCE = 0;
  int32_t PORCENTAJE = 0;
  int32_t RESPUESTA = 0;
  int32_t ABIERTOS = 0;
  int32_t PAGINAS = 0;
  uint8_t IMPRIMIR = 0;
  int32_t INDICE = 0;
  uint8_t AUTOEMAIL = 0;
  Cstr<255> REMITENTE;
  Cstr<255> ASUNTO;
  Fixed<255> ADJUNTO;
  Cstr<1000> DESTINOS;
};

struct PROGRESS_t {
  uint8_t THERMOMETER = 0;
};

}  // namespace trv07
