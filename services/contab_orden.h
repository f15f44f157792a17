// The ledger posting of one payment order, inside the order's open transaction.
#pragma once
#include <cstdint>
#include <vector>

#include "host/context.h"
#include "host/services.h"

namespace services {

// 0 when posted; otherwise nothing was written but one row of the error log.
uint8_t contab_orden(host::Context& ctx, std::vector<host::QCIG_t>& QCIG, std::vector<host::MCH_t>& QMCH,
                     host::DTO_t& DTO);

}  // namespace services
