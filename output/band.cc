// The detail band of the cheque report: the values its fields are bound to,
// in the order of the fields, read at the moment the band is printed.
#include "shell/run.h"

namespace trv07 {

std::vector<BandValue> Run::VALORES_BANDA() {
  std::vector<BandValue> v;
  v.reserve(99);
  auto t = [&v](std::string_view s) { v.emplace_back(std::string(s)); };
  t(VLRNET.view());
  t(RPT.ANOPAG.view());
  t(RPT.MESPAG.view());
  t(RPT.DIAPAG.view());
  t(LOC.RAZONSOCIAL.view());
  t(LINMNT1.view());
  t(LINMNT2.view());
  t(RPT.ANOPAG.view());
  t(RPT.DIAPAG.view());
  t(RPT.MESPAG.view());
  t(LOC.N_CBTE.view());
  t(LOC.BCO_DESCRIPCION.view());
  t(LOC.CTA_BCO.view());
  t(LOC.N_CHEQUE.view());
  t(LOC.CUENTA_PRO.view());
  t(GLO.USUARIO.view());
  t(LOC.BENEFICIARIO.view());
  t(LOC.DSC_TERCERO.view());
  t(PRO.NIT.view());
  for (int r = 1; r <= kFilasImpresas; ++r) t(LOC.CUENTA[r].view());
  for (int r = 1; r <= kFilasImpresas; ++r) v.emplace_back(LOC.VR_CUENTA[r]);
  for (int r = 1; r <= kFilasImpresas; ++r) t(LOC.TIPO[r].view());
  for (int r = 1; r <= kFilasImpresas; ++r) t(LOC.DCS_FCT[r].view());
  return v;
}

}  // namespace trv07
