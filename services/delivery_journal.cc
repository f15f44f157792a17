/*
 * Writes and reads the table of delivered cheque pages, and uses it to decide whether a cheque may
 * go to paper. The free functions work on single rows, one movement or a whole selection, while
 * Journal keeps the pages of one run in memory and refers to them at each later step. A page has
 * to be made before its copy or its job can be journaled. A job is then claimed through hand_over,
 * which checks and writes its rows in one transaction, and ends in printed, which confirms those
 * rows, or withdrawn, which deletes them.
 */
#include "services/delivery_journal.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "host/tables.h"
#include "platform/text/cp1252.h"

namespace services {
namespace {

// Rows of the journal that count as paper.
const char* const kOnPaper = "MEDIO IN ('IMPRESORA', 'ARCHIVO')";

// Movements are read again in groups of this many, one statement each.
constexpr size_t kGroup = 200;

// One group of movements: where it starts in their list, and its names as
// the values of a statement's IN list.
struct Group {
  // Lets an error in the group's statement be reported with the group's first movement, since the
  // failure cannot be tied to a single one.
  size_t from = 0;
  std::vector<db::Param> names;
};
// Cuts the list into consecutive slices that keep its order: 450 movements give groups starting at
// 0, 200 and 400, with 200, 200 and 50 names. An empty list gives no group, so callers looping
// over the result send no statement with an empty IN list.
std::vector<Group> in_groups(const std::vector<std::string>& movements) {
  std::vector<Group> groups;
  for (size_t from = 0; from < movements.size(); from += kGroup) {
    Group g;
    g.from = from;
    // The std::min stops the last group at the end of the list.
    for (size_t i = from; i < std::min(from + kGroup, movements.size()); ++i)
      g.names.push_back(db::Param::host_text(movements[i]));
    groups.push_back(std::move(g));
  }
  return groups;
}

// A list of placeholders from n: "(?, ?, ?)".
std::string placeholders(db::Database& d, int n, size_t count) {
  // The number n is that of the first placeholder, so a statement with other values ahead of the
  // list passes a higher one. With n = 2 and count = 3 the backend is asked for placeholders 2, 3
  // and 4. A count of zero would give "()"; the groups passed here hold at least one name.
  std::string list = "(";
  for (size_t i = 0; i < count; ++i) list += (i ? ", " : "") + d.backend().placeholder(n + static_cast<int>(i));
  return list + ")";
}

}  // namespace

// These words are stored in the journal and matched again as literals, in kOnPaper and in the
// query of page_of_copy. Changing one here without the others would make printed cheques look
// pending or copies impossible to find.
const char* medium_name(Medium m) {
  switch (m) {
    case Medium::Printer:
      return "IMPRESORA";
    case Medium::PrintFile:
      return "ARCHIVO";
    case Medium::PageCopy:
      return "COPIA";
  }
  return "";
}

// Fills a whole row from the delivery and inserts it without checking it; which fields make sense
// together for a medium is up to the caller. The status is returned, so a caller can either stop
// on a failure, as claim does, or collect it, as record does.
db::Status record_delivery(db::Database& database, const Delivery& d) {
  host::MBCE_t r;
  r.CNSMBC = d.movement;
  r.CNSCIG = d.order;
  r.BANCO = d.bank;
  r.CTA_BCO = d.account;
  r.N_CHEQUE = d.cheque;
  r.PAGINA = d.page;
  r.CORRIDA = d.run;
  r.DESTINO = d.destination;
  r.MEDIO = medium_name(d.medium);
  r.IMPRESORA = d.printer;
  r.TRABAJO = d.job;
  r.ARCHIVO = d.print_file;
  r.COPIA = d.page_copy;
  r.USUARIO = d.user;
  r.FECHA = text::today();
  r.HORA = text::now_time();
  // Flags are stored as the texts "1" and "0", the form in which the other flags of these tables
  // are compared.
  r.CONTABILIZADO = d.posted ? "1" : "0";
  r.DUPLICADO = d.duplicate ? "1" : "0";
  r.MOTIVO = d.reason;
  return database.insert(host::defs::MBCE, &r);
}

db::Status mark_printed(db::Database& database, const std::string& movement, const std::string& cheque) {
  const auto ph = [&](int n) { return database.backend().placeholder(n); };
  // The condition on the number keeps a reissued movement unmarked: if the page showed 1001 and
  // the movement now carries 1002, no row matches. The last condition leaves a row that is already
  // marked untouched.
  return database.execute("UPDATE MBC SET IMPRESO = '1' WHERE CNSMBC = " + ph(1) + " AND rtrim(N_CHEQUE) = " + ph(2) +
                              " AND IMPRESO <> '1'",
                          {db::Param::host_text(movement), db::Param::host_text(cheque)});
}

// Joins the journal to the movement on its present number, so rows for an earlier number do not
// count. A movement printed as 1001 and then renumbered 1002 gives a count of 0 until 1002 itself
// is printed. Page copies do not count either, because kOnPaper leaves them out.
db::Status reached_paper(db::Database& database, const std::string& movement, bool* yes) {
  *yes = false;
  const std::string ph = database.backend().placeholder(1);
  db::ResultSet rs;
  db::Status st =
      database.execute("SELECT COUNT(*) FROM MBC M, MBCE E WHERE M.CNSMBC = " + ph +
                           " AND E.CNSMBC = M.CNSMBC AND rtrim(E.N_CHEQUE) = rtrim(M.N_CHEQUE) AND E." + kOnPaper,
                       {db::Param::host_text(movement)}, &rs);
  // After a failed statement *yes stays false, so the status must be looked at before the answer
  // is used.
  if (st.ok && !rs.rows.empty()) *yes = std::atoll(rs.rows[0][0].value_or("0").c_str()) > 0;
  return st;
}

// Works in two steps: the journal row gives movement, order and cheque, then a second query finds
// the voucher. *found turns true after both statements have succeeded, even if the second returned
// no row; the voucher is then left empty.
db::Status page_of_copy(db::Database& database, const std::string& run, const std::string& path, CopiedPage* page,
                        bool* found) {
  *found = false;
  *page = CopiedPage();
  const auto ph = [&](int n) { return database.backend().placeholder(n); };
  db::ResultSet rs;
  db::Status st = database.execute("SELECT CNSMBC, CNSCIG, N_CHEQUE FROM MBCE WHERE CORRIDA = " + ph(1) +
                                       " AND MEDIO = 'COPIA' AND COPIA = " + ph(2),
                                   {db::Param::host_text(run), db::Param::host_text(path)}, &rs);
  // An ok status with *found still false means that there is no such copy, while a failed one
  // means that it is not known.
  if (!st.ok || rs.rows.empty()) return st;
  page->movement = db::host_text(rs.rows[0][0]);
  page->order = db::host_text(rs.rows[0][1]);
  page->cheque = db::host_text(rs.rows[0][2]);
  // The page of a posted order shows the posting's voucher, kept in the
  // voucher head of its movement; one printed without posting, the order's own.
  db::ResultSet voucher;
  // A blank movement marks a page printed without posting. Its order number is then looked for in
  // both order tables, hence the same value bound twice, and the first row returned is used.
  if (!text::rtrim(page->movement).empty())
    st = database.execute("SELECT DOCUMENTO FROM MCP WHERE MCPCNS = " + ph(1), {db::Param::host_text(page->movement)},
                          &voucher);
  else
    st = database.execute("SELECT N_CBTE FROM CIG WHERE CNSCIG = " + ph(1) +
                              " UNION ALL SELECT N_CBTE FROM CIGT "
                              "WHERE CNSCIGT = " +
                              ph(2),
                          {db::Param::host_text(page->order), db::Param::host_text(page->order)}, &voucher);
  // The page already holds its movement, order and cheque here, but *found is still false, so
  // callers must not use it.
  if (!st.ok) return st;
  // The page holds the voucher in 16 characters.
  if (!voucher.rows.empty()) page->voucher = std::string(text::rtrim(db::host_text(voucher.rows[0][0]))).substr(0, 16);
  *found = true;
  return st;
}

// The NOT EXISTS part uses the same match as reached_paper, on movement, trimmed number and
// kOnPaper; the two must change together, or a cheque could be listed as pending and yet be
// refused as printed. Sorting by length before text puts 999 ahead of 1000, which plain text order
// would not. The LEFT JOIN keeps movements that have no supplier row.
db::Status pending(db::Database& database, std::vector<PendingCheque>* out) {
  out->clear();
  db::ResultSet rs;
  db::Status st = database.execute(
      std::string("SELECT M.CNSMBC, M.BANCO, M.CTA_BCO, M.N_CHEQUE, M.VALOR, M.OTRO_BENEF, M.BENEFICIARIO, "
                  "P.RAZONSOCIAL, M.FECHA FROM MBC M LEFT JOIN PRO P ON P.IDTERCERO = M.IDTERCERO "
                  "WHERE M.ANULADO <> '1' AND NOT EXISTS (SELECT 1 FROM MBCE E WHERE E.CNSMBC = M.CNSMBC "
                  "AND rtrim(E.N_CHEQUE) = rtrim(M.N_CHEQUE) AND E.") +
          kOnPaper + ") ORDER BY M.BANCO, M.CTA_BCO, length(rtrim(M.N_CHEQUE)), rtrim(M.N_CHEQUE), M.CNSMBC",
      {}, &rs);
  if (!st.ok) return st;
  for (const auto& r : rs.rows) {
    PendingCheque c;
    c.movement = db::host_text(r[0]);
    c.bank = db::host_text(r[1]);
    c.account = db::host_text(r[2]);
    c.cheque = db::host_text(r[3]);
    // A null amount is read as 0.
    c.amount = std::strtod(r[4].value_or("0").c_str(), nullptr);
    // The flag in OTRO_BENEF chooses the name: "1" takes the movement's own BENEFICIARIO, anything
    // else the supplier's name from the join.
    c.payee = db::host_text(r[5]) == "1" ? db::host_text(r[6]) : db::host_text(r[7]);
    c.date = text::date_from_iso(r[8].value_or(""));
    out->push_back(std::move(c));
  }
  return st;
}

// Checks in order of severity: a missing reason, then cancelled movements, then cheques already on
// paper or selected twice. The selection's rows from other sources than MBC pass through
// unchecked, as they are not movements.
bool reprints_allowed(db::Database& database, const std::vector<host::QGCIG_t>& selection, bool duplicate,
                      const std::string& reason, std::string* refusal) {
  if (duplicate && text::rtrim(reason).empty()) {
    *refusal = "--duplicate needs --reason TEXT: why a second cheque with the same number is printed";
    return false;
  }
  // A cancelled cheque is stopped: its posting is reversed and its orders
  // may be paid again, so its page is never printed again, duplicate or not.
  // The cancelled ones among the selected movements, read in groups; the
  // first of them in the selection's order is named.
  std::vector<std::string> movements;
  for (const auto& e : selection)
    if (e.FUENTE.clip() == std::string_view("MBC")) movements.push_back(e.CNS.str());
  // Keys are trimmed on both the filling and the lookup side, so padding in the column or the
  // selection cannot hide a cancelled movement.
  std::map<std::string, std::string> cancelled;  // movement -> its cheque number
  for (const Group& g : in_groups(movements)) {
    db::ResultSet rs;
    db::Status st = database.execute("SELECT CNSMBC, N_CHEQUE FROM MBC WHERE ANULADO = '1' AND CNSMBC IN " +
                                         placeholders(database, 1, g.names.size()),
                                     g.names, &rs);
    if (!st.ok) {
      *refusal = "movement " + text::to_utf8(movements[g.from]) + ": cannot read it: " + st.message;
      return false;
    }
    for (const auto& row : rs.rows)
      cancelled[std::string(text::rtrim(db::host_text(row[0])))] = std::string(text::rtrim(db::host_text(row[1])));
  }
  // Goes through the selection again rather than through the map, whose order is that of its keys.
  for (const auto& cns : movements) {
    const auto it = cancelled.find(std::string(text::rtrim(cns)));
    if (it != cancelled.end()) {
      *refusal = "movement " + text::to_utf8(cns) + " is cancelled: its cheque " + text::to_utf8(it->second) +
                 " stays void and is not printed again";
      return false;
    }
  }
  // The reason was checked at the top, so a duplicate run has nothing more to prove; the tests
  // below would refuse exactly what it asks for.
  if (duplicate) return true;
  std::vector<std::string> seen;
  for (const auto& e : selection) {
    if (e.FUENTE.clip() != std::string_view("MBC")) continue;
    const std::string cns = e.CNS.str();
    const std::string name = text::to_utf8(cns);
    bool already = false;
    db::Status st = reached_paper(database, cns, &already);
    if (!st.ok) {
      *refusal = "movement " + name + ": cannot read the delivery journal: " + st.message;
      return false;
    }
    // Nothing is journaled yet at this point, so the journal cannot show a second selection of the
    // same movement; the list of those already passed does. For A, B, A the third entry is
    // refused.
    const bool twice = std::find(seen.begin(), seen.end(), cns) != seen.end();
    if (already || twice) {
      *refusal = "movement " + name + (already ? ": its cheque has already been printed" : " is selected twice") +
                 "; printing it again makes a second negotiable cheque with the same number (to do so on purpose, "
                 "add --duplicate --reason TEXT; a spoiled form is replaced with trv07 reissue)";
      return false;
    }
    seen.push_back(cns);
  }
  return true;
}

// Numbers are compared in the order given, without sorting: 1001, 1002, 1003 gives "1001 to 1003",
// while 1002, 1001 gives "first 1002, last 1001: 1002, 1001". A single number is returned as it
// is, and an empty list gives an empty text.
std::string form_numbers(const std::vector<std::string>& cheques) {
  bool consecutive = !cheques.empty();
  for (size_t i = 0; i < cheques.size() && consecutive; ++i) {
    // A number with other characters than digits ends the test before it is converted, and the
    // whole list is then written out.
    if (!text::all_digits(cheques[i]))
      consecutive = false;
    else if (i > 0 && std::atoll(cheques[i].c_str()) != std::atoll(cheques[i - 1].c_str()) + 1)
      consecutive = false;
  }
  if (consecutive) return cheques.size() == 1 ? cheques[0] : cheques.front() + " to " + cheques.back();
  std::string s;
  for (size_t i = 0; i < cheques.size(); ++i) s += (i ? ", " : "") + cheques[i];
  if (cheques.size() < 2) return s;
  return "first " + cheques.front() + ", last " + cheques.back() + ": " + s;
}

// Keeps a reference to the database, which must outlive the journal; the settings become the
// journal's own.
Journal::Journal(db::Database& database, Settings settings) : db_(database), settings_(std::move(settings)) {}

// Ties the page to its movement and order, in one of three ways: a page from a movement looks up
// its order, a page from a posted order looks up its movement, and a page without posting has an
// order alone. The result joins pages_, on which every later step works.
void Journal::page_made(const Page& page) {
  Made m;
  m.page = page;
  db::ResultSet rs;
  const auto ph = [this](int n) { return db_.backend().placeholder(n); };
  if (page.source == "MBC") {
    m.movement = page.consecutive;
    db_.execute("SELECT MCPCNS FROM MBC WHERE CNSMBC = " + ph(1), {db::Param::host_text(page.consecutive)}, &rs);
    if (!rs.rows.empty()) m.order = db::host_text(rs.rows[0][0]);
    bool already = false;
    // Asked while the page is made, before this run has claimed its job, so a row found here comes
    // from an earlier delivery.
    reached_paper(db_, m.movement, &already);
    // A movement selected twice: its second page is a second paper too.
    for (const Made& earlier : pages_)
      already = already || (earlier.movement == m.movement && earlier.page.cheque == page.cheque);
    m.duplicate = already;
  } else if (page.posted) {
    m.order = page.consecutive;
    // The order alone does not say which cheque is meant, so bank, account and number are matched
    // too; cancelled movements are left out.
    db_.execute("SELECT CNSMBC FROM MBC WHERE MCPCNS = " + ph(1) + " AND rtrim(BANCO) = " + ph(2) +
                    " AND rtrim(CTA_BCO) = " + ph(3) + " AND rtrim(N_CHEQUE) = " + ph(4) + " AND ANULADO <> '1'",
                {db::Param::host_text(page.consecutive), db::Param::host_text(page.bank),
                 db::Param::host_text(page.account), db::Param::host_text(page.cheque)},
                &rs);
    if (!rs.rows.empty()) m.movement = db::host_text(rs.rows[0][0]);
  } else {
    // The movement stays empty, and later steps take that as their sign to skip the page: the
    // hand-over check, the holding of chequebooks and the printed mark.
    m.order = page.consecutive;
    // Printed without posting: the number on the page may belong to a cheque
    // already issued on the account, or to a voided form.
    if (!text::rtrim(page.cheque).empty()) {
      // The same three values, in this order, serve both counts below, matching placeholders 1 to
      // 3 of the shared condition.
      const std::vector<db::Param> account_text = {db::Param::host_text(page.bank), db::Param::host_text(page.account),
                                                   db::Param::host_text(page.cheque)};
      const std::string where =
          " WHERE rtrim(BANCO) = " + ph(1) + " AND rtrim(CTA_BCO) = " + ph(2) + " AND rtrim(N_CHEQUE) = " + ph(3);
      db::ResultSet issued, voided;
      db_.execute("SELECT COUNT(*) FROM MBC" + where, account_text, &issued);
      db_.execute("SELECT COUNT(*) FROM MBCA" + where, account_text, &voided);
      auto any = [](const db::ResultSet& r) { return !r.rows.empty() && r.rows[0][0].value_or("0") != "0"; };
      // The warning does not hold the page back: it is added to the run all the same. If the
      // number is found in both tables, the text says EMITIDO.
      if (any(issued) || any(voided)) {
        host::RRU_t r;
        r.MENSAJE = "AVISO CHEQUE " + std::string(text::rtrim(page.cheque)) + " IMPRESO SIN CONTABILIZAR PARA ORDEN " +
                    std::string(text::rtrim(page.consecutive)) + " YA " + (any(issued) ? "EMITIDO" : "ANULADO") +
                    " EN LA CUENTA " + std::string(text::rtrim(page.bank)) + " " +
                    std::string(text::rtrim(page.account));
        db::Status st = db_.insert(host::defs::RRU, &r);
        if (!st.ok) failures_.push_back("warning row for order " + text::to_utf8(page.consecutive) + ": " + st.message);
      }
    }
  }
  pages_.push_back(std::move(m));
}

// Fills what print rows and copy rows have in common. The caller adds the medium and what belongs
// to it, such as printer, job or path.
Delivery Journal::base(const Made& m) const {
  Delivery d;
  d.movement = m.movement;
  d.order = m.order;
  d.bank = m.page.bank;
  d.account = m.page.account;
  d.cheque = m.page.cheque;
  d.page = m.page.number;
  d.run = settings_.run;
  d.destination = settings_.destination;
  d.user = settings_.user;
  d.posted = m.page.posted;
  d.duplicate = m.duplicate;
  if (m.duplicate) d.reason = settings_.duplicate_reason;
  return d;
}

// For rows whose loss must not stop the run: the error is kept for failures(). Rows written before
// a job leaves do not go through here, since their failure has to stop the job.
void Journal::record(const Delivery& d) {
  db::Status st = record_delivery(db_, d);
  if (!st.ok)
    failures_.push_back("journal row of page " + std::to_string(d.page) + " (cheque " + text::to_utf8(d.cheque) +
                        "): " + st.message);
}

// Takes the first page with this number, which page_made must have added before; for an unknown
// number nothing is written.
void Journal::page_copied(int number, const std::string& path) {
  for (Made& m : pages_) {
    if (m.page.number != number) continue;
    Delivery d = base(m);
    d.medium = Medium::PageCopy;
    d.page_copy = path;
    record(d);
    // Kept even if the journal row failed, because withholds_notice finds the page by this path.
    m.copy = path;
    return;
  }
}

// Reads all movements and journal rows first, then judges the pages against them. It may run
// several times for one job, and each full pass sets the pages' changed texts anew. A database
// error refuses the job, as the state of the cheques is then unknown.
bool Journal::may_hand_over(std::string* refusal) {
  const bool duplicates = !text::rtrim(settings_.duplicate_reason).empty();
  // Each movement as it stands now (number, cancelled) and the numbers that
  // reached paper through another run (this run's own rows are its claim).
  std::vector<std::string> movements;
  for (const Made& m : pages_)
    if (!m.movement.empty()) movements.emplace_back(text::rtrim(m.movement));
  // std::unique removes neighbouring equals, so the list has to be sorted first; each movement is
  // then asked for once, however many pages it has.
  std::sort(movements.begin(), movements.end());
  movements.erase(std::unique(movements.begin(), movements.end()), movements.end());
  std::map<std::string, std::pair<std::string, bool>> now;  // movement: number, cancelled
  std::set<std::pair<std::string, std::string>> elsewhere;  // movement, number on paper
  for (const Group& g : in_groups(movements)) {
    const size_t count = g.names.size();
    db::ResultSet rs;
    db::Status st = db_.execute(
        "SELECT CNSMBC, N_CHEQUE, ANULADO FROM MBC WHERE CNSMBC IN " + placeholders(db_, 1, count), g.names, &rs);
    if (!st.ok) {
      *refusal =
          "movement " + text::to_utf8(movements[g.from]) + " cannot be read again before printing: " + st.message;
      return false;
    }
    for (const auto& r : rs.rows) now[db::host_text(r[0])] = {db::host_text(r[1]), db::host_text(r[2]) == "1"};
    // The run is bound first, as placeholder 1, and the movements follow from 2. Three movements
    // make four values, in the order in which the statement names them.
    std::vector<db::Param> values = {db::Param::host_text(settings_.run)};
    values.insert(values.end(), g.names.begin(), g.names.end());
    st = db_.execute("SELECT CNSMBC, N_CHEQUE FROM MBCE WHERE CORRIDA <> " + db_.backend().placeholder(1) + " AND " +
                         kOnPaper + " AND CNSMBC IN " + placeholders(db_, 2, count),
                     values, &rs);
    if (!st.ok) {
      *refusal = "movement " + text::to_utf8(movements[g.from]) + ": cannot read the delivery journal: " + st.message;
      return false;
    }
    for (const auto& r : rs.rows) elsewhere.insert({db::host_text(r[0]), db::host_text(r[1])});
  }
  // Every page is looked at, so that each cheque found changed is known
  // (its notice is not sent); the first page that must not go is named.
  std::string first;
  const auto refuse = [&first](std::string why) {
    if (first.empty()) first = std::move(why);
  };
  for (Made& m : pages_) {
    // Clears the finding of the check before, so that a page is not held as changed on an outdated
    // reason.
    m.changed.clear();
    if (m.movement.empty()) continue;
    const std::string cns(text::rtrim(m.movement));
    const std::string name = text::to_utf8(cns);
    const std::string shown(text::rtrim(m.page.cheque));
    const auto it = now.find(cns);
    // A movement that is no longer in the table is treated like a cancelled one.
    if (it == now.end() || it->second.second) {
      m.changed = "its cheque " + text::to_utf8(shown) + " was cancelled while this run went on: it is void";
      refuse("movement " + name + " was cancelled while this run went on: its cheque " + text::to_utf8(shown) +
             " is void");
      continue;
    }
    if (it->second.first != shown) {
      m.changed = "its cheque " + text::to_utf8(shown) + " was given number " + text::to_utf8(it->second.first) +
                  " while this run went on: " + text::to_utf8(shown) + " is void";
      refuse("movement " + name + " was given cheque number " + text::to_utf8(it->second.first) +
             " while this run went on (trv07 reissue): its page shows " + text::to_utf8(shown) +
             ", now void; print it with: trv07 run " + name + ":MBC");
      continue;
    }
    // A second paper of the number made by this run itself (an order and
    // its own movement in one selection), or one already on paper when the
    // page was made: only a run that prints duplicates on purpose prints it.
    // The cheque itself is as it was.
    if (m.duplicate) {
      // Skips the look at other runs as well: the page is already marked as a duplicate, and its
      // run prints duplicates on purpose.
      if (duplicates) continue;
      // Refuses the job but leaves changed empty, so the page's e-mail notice is not withheld on
      // this account.
      refuse("movement " + name + ": its cheque " + text::to_utf8(shown) +
             " is on two pages of this run or was already on paper; printing it makes a second negotiable "
             "cheque with the same number (print it once with: trv07 run " +
             name + ":MBC, or on purpose with --duplicate --reason TEXT)");
      continue;
    }
    if (!elsewhere.count({cns, shown})) continue;
    if (duplicates) {
      // Set on the page itself, so that the row claim writes next, through base, carries the
      // duplicate mark and the reason.
      m.duplicate = true;
      continue;
    }
    m.changed = "its cheque " + text::to_utf8(shown) + " reached paper in another run while this one went on";
    refuse("movement " + name + ": its cheque " + text::to_utf8(shown) +
           " reached paper in another run while this one went on; printing it again makes a second negotiable "
           "cheque with the same number (to do so on purpose, run it again with --duplicate --reason TEXT)");
  }
  any_changed_ = std::any_of(pages_.begin(), pages_.end(), [](const Made& m) { return !m.changed.empty(); });
  if (first.empty()) return true;
  *refusal = first;
  return false;
}

bool Journal::withholds_notice(const std::string& attachment, std::string* what, std::string* why) const {
  if (!any_changed_) return false;  // the common case: a notice costs no search of the pages
  const std::string_view path = text::rtrim(attachment);
  for (const Made& m : pages_) {
    // Pages without a copy are passed over, otherwise an empty attachment would match the first of
    // them.
    if (m.copy.empty() || text::rtrim(m.copy) != path) continue;
    if (m.changed.empty()) return false;
    *what = "cheque " + text::to_utf8(text::rtrim(m.page.cheque)) + " of order " + text::to_utf8(text::rtrim(m.order));
    *why = m.changed + "; the print job was withheld";
    return true;
  }
  return false;
}

bool Journal::hand_over(bool leaving, const std::string& printer, bool to_file, const std::string& print_file,
                        std::string* refusal) {
  // Nothing is claimed before the job is whole: a run that dies while it is
  // drawn leaves its cheques pending.
  if (!leaving || claimed_ || pages_.empty()) return may_hand_over(refusal);
  return claim(printer, to_file, print_file, refusal);
}

// The order matters: open the transaction, hold the chequebooks, check, write, flush, commit.
// Until the commit succeeds a failure rolls everything back, so a refused job leaves no rows
// behind.
bool Journal::claim(const std::string& printer, bool to_file, const std::string& print_file, std::string* refusal) {
  // Deferring is switched off before the rollback, so that later writes on this connection are not
  // held back; this also serves failures that come before it was switched on.
  const auto cannot = [&](const db::Status& failed) {
    db_.defer_writes(false);
    db_.rollback();
    *refusal = "the delivery journal cannot be written before the job leaves: " + failed.message;
    return false;
  };
  db::Status st = db_.begin({"MBCE"}, 5000);
  if (!st.ok) return cannot(st);
  // The chequebooks of the pages' accounts are held, in one order: a second
  // run about to print one of these cheques waits here, then sees this
  // run's rows.
  std::set<std::pair<std::string, std::string>> accounts;
  for (const Made& m : pages_)
    if (!m.movement.empty())
      accounts.insert({std::string(text::rtrim(m.page.bank)), std::string(text::rtrim(m.page.account))});
  // The set is sorted, so runs sharing accounts hold them in the same sequence. If one took A then
  // B and another B then A, each could wait for the other.
  for (const auto& [bank, account] : accounts) {
    host::BCT_t key;
    key.BANCO = bank;
    key.CTA_BCO = account;
    bool found = false;
    if (!(st = db_.hold(host::defs::BCT, &key, &found)).ok) return cannot(st);
  }
  // Must come after the holds: checked earlier, another run could claim the same cheque between
  // the check and the hold. The refusal text is already set by the check, so only the rollback is
  // left to do.
  if (!may_hand_over(refusal)) {
    db_.rollback();
    return false;
  }
  db_.defer_writes(true);  // on a database server the rows travel together
  for (const Made& m : pages_) {
    Delivery d = base(m);
    d.medium = to_file ? Medium::PrintFile : Medium::Printer;
    d.printer = printer;
    if (to_file) d.print_file = print_file;
    // This mark, together with the run, is how printed and withdrawn find these rows again.
    d.job = kUnconfirmed;
    if (!(st = record_delivery(db_, d)).ok) return cannot(st);
  }
  db_.defer_writes(false);
  // Sends the deferred rows before the commit, so that an error in them still stops the job.
  if (!(st = db_.flush()).ok) return cannot(st);
  if (!(st = db_.commit()).ok) return cannot(st);
  claimed_ = true;
  return true;
}

// Does nothing without a claim. The deletion is limited to this run's unconfirmed rows, so its
// page copies and the rows of a job already confirmed stay.
void Journal::withdrawn() {
  if (!claimed_) return;
  claimed_ = false;
  const auto ph = [this](int n) { return db_.backend().placeholder(n); };
  db::Status st = db_.execute("DELETE FROM MBCE WHERE CORRIDA = " + ph(1) + " AND TRABAJO = " + ph(2),
                              {db::Param::host_text(settings_.run), db::Param::host_text(kUnconfirmed)});
  if (!st.ok)
    failures_.push_back("journal rows of the job that did not go (still marked as handed over): " + st.message);
}

void Journal::printed(const std::string& printer, bool to_file, const std::string& job) {
  (void)printer;  // named by the rows the hand-over wrote
  // Every job is claimed at its hand-over (the host program's printer asks
  // hand_over()); one that was not would be on paper without rows, its
  // cheques pending, so it is said as a failure.
  if (!claimed_) {
    failures_.push_back("the print job " + text::to_utf8(job) +
                        " left without its hand-over: its pages are not journaled, and trv07 pending lists them");
    return;
  }
  // The rows written before the job left now name it.
  claimed_ = false;
  const auto ph = [this](int n) { return db_.backend().placeholder(n); };
  // For a print file the job text goes to ARCHIVO and TRABAJO is emptied; for a printer it is the
  // other way round. Either way the unconfirmed mark disappears from the rows.
  db::Status st = db_.execute("UPDATE MBCE SET TRABAJO = " + ph(1) + ", ARCHIVO = " + ph(2) + " WHERE CORRIDA = " +
                                  ph(3) + " AND TRABAJO = " + ph(4),
                              {db::Param::host_text(to_file ? "" : job), db::Param::host_text(to_file ? job : ""),
                               db::Param::host_text(settings_.run), db::Param::host_text(kUnconfirmed)});
  if (!st.ok) failures_.push_back("journal rows of the print job " + text::to_utf8(job) + ": " + st.message);
  // Runs even if the update above failed, since the paper exists regardless. Each failure is noted
  // and the next page is still tried.
  for (const Made& m : pages_) {
    if (!m.movement.empty()) {
      st = mark_printed(db_, m.movement, m.page.cheque);
      if (!st.ok) failures_.push_back("printed mark of movement " + text::to_utf8(m.movement) + ": " + st.message);
    }
  }
}

// Groups the numbers in a list searched from the start instead of a map, which keeps the accounts
// in the order in which the pages first used them. Pages without a cheque number need no form and
// are left out.
std::vector<std::string> Journal::forms() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> accounts;
  for (const Made& m : pages_) {
    const std::string cheque(text::rtrim(m.page.cheque));
    if (cheque.empty()) continue;
    const std::string account_text =
        std::string(text::rtrim(m.page.bank)) + " " + std::string(text::rtrim(m.page.account));
    auto it = accounts.begin();
    while (it != accounts.end() && it->first != account_text) ++it;
    if (it == accounts.end()) it = accounts.insert(accounts.end(), {account_text, {}});
    it->second.push_back(cheque);
  }
  std::vector<std::string> out;
  for (const auto& [account_text, numbers] : accounts) out.push_back(account_text + ": " + form_numbers(numbers));
  return out;
}

}  // namespace services
