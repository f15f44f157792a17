// The detail band of the cheque report: the values its fields are bound to,
// in the order of the fields, read at the moment the band is printed.
#include "output/cheque_layout.h"
#include "shell/run.h"

namespace trv07 {

namespace {

void put_value(std::vector<BandValue>& v, double value) { v.emplace_back(value); }
template <class Text>
void put_value(std::vector<BandValue>& v, const Text& value) {
  v.emplace_back(std::string(value.view()));
}

}  // namespace

std::vector<BandValue> Run::VALORES_BANDA() {
  std::vector<BandValue> v;
  v.reserve(BIND_COUNT);
#define TRV07_BIND_VALUE(NAME, VARIABLE) put_value(v, VARIABLE);
#define TRV07_BIND_ROWS(NAME, VARIABLE) \
  for (int r = 1; r <= kChequeRows; ++r) put_value(v, VARIABLE[r]);
  TRV07_CHEQUE_BINDINGS(TRV07_BIND_VALUE, TRV07_BIND_ROWS)
#undef TRV07_BIND_VALUE
#undef TRV07_BIND_ROWS
  return v;
}

}  // namespace trv07
