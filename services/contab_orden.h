// The ledger posting of one payment order, inside the order's open transaction.
//
// The order is the one in the thread's row buffers: a plain order in CIG
// (fetched by the caller), or, when CIG.CNSCIG is blank, a global order in
// CIGT. It is read again inside the transaction and refused (non-zero
// result, nothing written but one row of the error log naming the order and
// the reason) when it is already posted, its amount is not above zero, its
// lines do not add up to its amount, the paying bank account (DTO.BANCO,
// DTO.CTA_BCO) has no ledger account, or its cheque number is already held
// on that account (by a movement, or in the void register). Otherwise it writes, all inside the
// transaction: the disbursement voucher number (CBTN), the cheque number
// (BCT), one debit per paid invoice and one credit to the bank in MCH, the
// bank movement MBC with its lines
// MBCD, the posted marks of the orders (CIG, CIGT), the voucher head MCP and
// the orders' history (CIGH); QMCH receives the MCH rows written and
// DTO.N_CBTE, DTO.N_CHEQUE the voucher and cheque numbers. The invoices are
// left alone: an order counts among its invoices' accumulated payments from
// the moment it is made, which is what lets the voucher say whether the
// cheque settles an invoice ("CANCELA FAC ") or pays part of it.
#pragma once
#include <cstdint>
#include <vector>

#include "host/context.h"
#include "host/services.h"

namespace services {

// 0 when posted; otherwise nothing was written but one row of the error log.
uint8_t contab_orden(host::Context& ctx, std::vector<host::QCIG_t>& QCIG, std::vector<host::MCH_t>& QMCH,
                     host::DTO_t& DTO);

// Name of the voucher kind written in MCH.COMPROBANTE and MCP.COMPROBANTE.
inline constexpr const char* kComprobanteEgreso = "EGRESO";
// Name of the voucher kind of the entry that reverses a cancelled cheque.
inline constexpr const char* kComprobanteAnulacion = "ANULACION";

}  // namespace services
