#include "services/contab_orden.h"

namespace services {

uint8_t contab_orden(host::Context&, std::vector<host::QCIG_t>&, std::vector<host::MCH_t>&, host::DTO_t&) {
  return 1;
}

}  // namespace services
