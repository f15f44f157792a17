#include "services/movements.h"

#include <cstdlib>
#include <set>

#include "platform/text/cp1252.h"
#include "services/delivery_journal.h"

namespace services {

bool issued_movements(db::Database& d, std::vector<IssuedMovement>* out, std::string* error) {
  out->clear();
  db::ResultSet rs;
  db::Status st = d.execute(
      "SELECT M.CNSMBC, M.BANCO, M.CTA_BCO, M.N_CHEQUE, M.VALOR, M.FECHA, P.RAZONSOCIAL,"
      " M.OTRO_BENEF, M.BENEFICIARIO, M.ANULADO"
      " FROM MBC M LEFT JOIN PRO P ON P.IDTERCERO = M.IDTERCERO ORDER BY M.CNSMBC",
      {}, &rs);
  if (!st.ok) {
    *error = "the issued movements cannot be read: " + st.message;
    return false;
  }
  // What reached paper is the delivery journal's to say, as `trv07 pending`
  // says it.
  std::vector<PendingCheque> waiting;
  st = pending(d, &waiting);
  if (!st.ok) {
    *error = "the delivery journal cannot be read: " + st.message;
    return false;
  }
  std::set<std::string> not_on_paper;
  for (const auto& c : waiting) not_on_paper.insert(std::string(text::rtrim(text::to_utf8(c.movement))));
  for (const auto& r : rs.rows) {
    auto col = [&r](size_t i) { return r[i].value_or(""); };
    IssuedMovement m;
    m.consecutive = col(0);
    m.bank = col(1);
    m.account = col(2);
    m.cheque = col(3);
    m.amount = std::strtod(col(4).c_str(), nullptr);
    m.date = col(5);
    m.payee = col(7) == "1" && !col(8).empty() ? col(8) : col(6);
    m.cancelled = col(9) == "1";
    // A cancelled cheque can be reprinted no more: whether it reached paper
    // is not asked for it.
    m.printed = !m.cancelled && not_on_paper.count(std::string(text::rtrim(m.consecutive))) == 0;
    out->push_back(std::move(m));
  }
  return true;
}

}  // namespace services
