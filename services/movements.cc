#include "services/movements.h"

#include <cstdlib>

namespace services {

bool issued_movements(db::Database& d, std::vector<IssuedMovement>* out, std::string* error) {
  out->clear();
  db::ResultSet rs;
  db::Status st = d.execute(
      "SELECT M.CNSMBC, M.BANCO, M.CTA_BCO, M.N_CHEQUE, M.VALOR, M.FECHA, P.RAZONSOCIAL, M.IMPRESO,"
      " M.OTRO_BENEF, M.BENEFICIARIO, M.ANULADO"
      " FROM MBC M LEFT JOIN PRO P ON P.IDTERCERO = M.IDTERCERO ORDER BY M.CNSMBC",
      {}, &rs);
  if (!st.ok) {
    *error = "the issued movements cannot be read: " + st.message;
    return false;
  }
  for (const auto& r : rs.rows) {
    auto col = [&r](size_t i) { return r[i].value_or(""); };
    IssuedMovement m;
    m.consecutive = col(0);
    m.bank = col(1);
    m.account = col(2);
    m.cheque = col(3);
    m.amount = std::strtod(col(4).c_str(), nullptr);
    m.date = col(5);
    m.payee = col(8) == "1" && !col(9).empty() ? col(9) : col(6);
    m.printed = col(7) == "1";
    m.cancelled = col(10) == "1";
    out->push_back(std::move(m));
  }
  return true;
}

}  // namespace services
