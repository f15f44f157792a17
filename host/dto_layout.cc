/*
 * Maps names of DTO_t fields to their byte offsets; offsetof follows a change to the struct, the
 * literal third number does not.
 */
#include <cstddef>

#include "host/services.h"

namespace host {

const std::vector<FieldLayout>& dto_layout() {
  // Built on the first call and shared by all later ones.
  static const std::vector<FieldLayout> v = {
      {"GEN_EGRESO", offsetof(DTO_t, GEN_EGRESO), 1}, {"EGRESO_BCO", offsetof(DTO_t, EGRESO_BCO), 1},
      {"DETALLE", offsetof(DTO_t, DETALLE), 1},       {"N_CBTE", offsetof(DTO_t, N_CBTE), 21},
      {"N_CHEQUE", offsetof(DTO_t, N_CHEQUE), 21},    {"BANCO", offsetof(DTO_t, BANCO), 21},
      {"SUCURSAL", offsetof(DTO_t, SUCURSAL), 21},    {"CTA_BCO", offsetof(DTO_t, CTA_BCO), 21},
      {"TABLACNS", offsetof(DTO_t, TABLACNS), 41},    {"EGRESOBCO", offsetof(DTO_t, EGRESOBCO), 2}};
  return v;
}

}  // namespace host
