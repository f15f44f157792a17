/*
 * Builds one SELECT per kind of order over CIG and CIGT, runs both and merges the rows into one
 * list sorted by date. The same text serves both kinds, varied by table and key names, while
 * filter values travel as bound parameters. A failure of the first statement skips the second, so
 * the status must be checked before the list is used.
 */
#include "services/orders.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/fields.h"

namespace services {
namespace {

// The query of one kind of order: `table` is CIG or CIGT, `key` its
// consecutive, `line_key` the CIGD column that ties a line to it.
db::Status query(db::Database& d, const OrderFilter& f, const std::string& table, const std::string& key,
                 const std::string& line_key, char kind, std::vector<PendingOrder>* out) {
  std::vector<db::Param> params;
  // The value is pushed before its placeholder is asked for, so numbers start at 1 and follow the
  // order of the text: with from and to set and no supplier, from is 1 and to is 2.
  auto bind = [&](const std::string& value) {
    params.push_back(db::Param::utf8(value));
    return d.backend().placeholder(static_cast<int>(params.size()));
  };
  std::string sql =
      "SELECT O." + key + ", O.IDTERCERO, P.RAZONSOCIAL, O.VALOR, O.FECHA, (SELECT COUNT(*) FROM CIGD L WHERE L." +
      line_key + " = O." + key + "), (SELECT MIN(L.BANCO) FROM CIGD L WHERE L." + line_key + " = O." + key + ") FROM " +
      table + " O LEFT JOIN PRO P ON P.IDTERCERO = O.IDTERCERO" + " WHERE COALESCE(O.CONTABILIZADO, '') <> '1'";
  // One line tied to a global order is enough to leave the whole plain order out of the 'N' list.
  if (kind == 'N')
    sql += " AND NOT EXISTS (SELECT 1 FROM CIGD L WHERE L.CNSCIG = O.CNSCIG AND COALESCE(L.CNSCIGT, '') <> '')";
  if (!f.supplier.empty()) sql += " AND O.IDTERCERO = " + bind(f.supplier);
  if (!f.from.empty()) sql += " AND O.FECHA >= " + bind(f.from);
  if (!f.to.empty()) sql += " AND O.FECHA <= " + bind(f.to);
  if (!f.bank.empty())
    sql += " AND EXISTS (SELECT 1 FROM CIGD L WHERE L." + line_key + " = O." + key + " AND L.BANCO = " + bind(f.bank) +
           ")";
  db::ResultSet rs;
  db::Status st = d.execute(sql, params, &rs);
  if (!st.ok) return st;
  for (const auto& row : rs.rows) {
    PendingOrder o;
    o.consecutive = row[0].value_or("");
    o.kind = kind;
    o.supplier = row[1].value_or("");
    o.supplier_name = row[2].value_or("");
    o.amount = std::strtod(row[3].value_or("0").c_str(), nullptr);
    o.date = row[4].value_or("");
    o.lines = std::atoi(row[5].value_or("0").c_str());
    o.bank = row[6].value_or("");
    out->push_back(o);
  }
  return st;
}

}  // namespace

db::Status pending_orders(db::Database& database, const OrderFilter& filter, std::vector<PendingOrder>* out) {
  out->clear();
  db::Status st = query(database, filter, "CIG", "CNSCIG", "CNSCIG", 'N', out);
  if (st.ok) st = query(database, filter, "CIGT", "CNSCIGT", "CNSCIGT", 'G', out);
  // Plain orders were added first, so on equal date and consecutive the stable sort keeps 'N'
  // before 'G'.
  std::stable_sort(out->begin(), out->end(), [](const PendingOrder& a, const PendingOrder& b) {
    return a.date != b.date ? a.date < b.date : a.consecutive < b.consecutive;
  });
  return st;
}

bool valid_date(const std::string& t) {
  // A real day reads back as the same text.
  text::Date d = text::date_from_iso(t);
  // "2023-02-30" fails here whether the parser refuses it or rolls it over into March.
  return t.size() == 10 && d != 0 && text::date_to_iso(d) == t;
}

}  // namespace services
