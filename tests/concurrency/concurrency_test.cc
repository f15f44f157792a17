// Runs over one host database at the same time, and runs killed part-way:
//  - two trv07 processes started together over the same orders;
//  - two threads of one process, each calling TRV07() on its own connection;
//  - a run killed with SIGKILL at many points of its batch, then run again.
// Every order must end posted exactly once (ledger rows, bank movement with
// its lines, voucher head, order marked, invoices left alone) or not at all, and
// every cheque page printed must be one that its run posted.
// The database is a SQLite file, or a PostgreSQL schema when TRV07_TEST_PG is set.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/print.h"
#include "platform/report/wmf.h"
#include "platform/text/cp1252.h"
#include "shell/trv07.h"
#include "testing/fixture.h"
#include "testing/programs.h"
#include "testing/rows.h"
#include "testing/run_fixture.h"

namespace {

using testing_support::Host;
using testing_support::Process;
using testing_support::read_file;

constexpr int kLines = 2;               // detail lines of every order
constexpr double kLineAmount = 1000.5;  // lines carry cents; the order (2,001) is in whole units, as a cheque is

std::string order_name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "OC-%04d", i);
  return buf;
}

// The beneficiary printed as the payee of the order's cheque: it tells the
// pages apart.
std::string payee_of(const std::string& order) { return "BENEFICIARIO " + order; }

// On the standard site, a batch of plain orders of supplier P1, each paying
// kLines invoices by cheque from the standard account, with another
// beneficiary named after it.
std::vector<std::string> make_batch(Host& h, int n) {
  cheques_test::standard_site(h);
  std::vector<std::string> orders;
  for (int i = 1; i <= n; ++i) {
    std::string cns = order_name(i);
    h.put(host::defs::CIG,
          rows::order("01", cns, cns, "P1", text::date_from_ymd(2024, 3, 5), kLineAmount * kLines, payee_of(cns)));
    for (int l = 1; l <= kLines; ++l) {
      std::string inv = cns + "-F" + std::to_string(l);
      h.invoice(inv, inv, kLineAmount * 4, 0);
      h.line(cns, inv, inv, kLineAmount);
    }
    orders.push_back(cns);
  }
  return orders;
}

// Rows of one table counted per value of a column.
std::map<std::string, int> count_by(db::Database& d, const std::string& table, const std::string& column,
                                    const std::string& where = "") {
  db::ResultSet rs;
  db::Status st = d.execute("SELECT " + column + ", COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where) +
                                " GROUP BY " + column,
                            {}, &rs);
  EXPECT_TRUE(st.ok) << st.message;
  std::map<std::string, int> out;
  for (const auto& r : rs.rows) out[r[0].value_or("")] = std::atoi(r[1].value_or("0").c_str());
  return out;
}

std::vector<std::vector<std::string>> rows_of(db::Database& d, const std::string& sql) {
  db::ResultSet rs;
  db::Status st = d.execute(sql, {}, &rs);
  EXPECT_TRUE(st.ok) << sql << ": " << st.message;
  std::vector<std::vector<std::string>> out;
  for (const auto& r : rs.rows) {
    std::vector<std::string> row;
    for (const auto& v : r) row.push_back(v.value_or(""));
    out.push_back(row);
  }
  return out;
}

// Checks that every order is posted whole or not at all, that no voucher or
// cheque number was given twice, and returns the orders posted.
std::set<std::string> check_all_or_nothing(db::Database& d, const std::vector<std::string>& orders) {
  std::map<std::string, bool> marked;
  for (const auto& r : rows_of(d, "SELECT CNSCIG, CONTABILIZADO, CNSMBC FROM CIG")) {
    marked[r[0]] = r[1] == "1";
    if (r[1] == "1") {
      EXPECT_EQ(r[2], r[0]) << "order " << r[0] << " marked without its bank movement";
    }
  }
  auto mch = count_by(d, "MCH", "MCPCNS");
  auto mch_debits = count_by(d, "MCH", "MCPCNS", "TIPO = 'D'");
  auto mbc = count_by(d, "MBC", "CNSMBC");
  auto mbcd = count_by(d, "MBCD", "CNSMBC");
  auto mcp = count_by(d, "MCP", "MCPCNS");
  auto cigh = count_by(d, "CIGH", "CNSCIG");
  std::map<std::string, double> paid;
  for (const auto& r : rows_of(d, "SELECT CNSFCT, ACUM_PAG FROM FCT")) paid[r[0]] = std::atof(r[1].c_str());

  std::set<std::string> posted;
  for (const auto& o : orders) {
    bool p = marked[o];
    int whole = p ? 1 : 0;
    EXPECT_EQ(mch[o], whole * (kLines + 1)) << o << " ledger rows";
    EXPECT_EQ(mch_debits[o], whole * kLines) << o << " ledger debits";
    EXPECT_EQ(mbc[o], whole) << o << " bank movement";
    EXPECT_EQ(mbcd[o], whole * (kLines + 1)) << o << " bank movement lines";
    EXPECT_EQ(mcp[o], whole) << o << " voucher head";
    EXPECT_EQ(cigh[o], whole) << o << " history";
    for (int l = 1; l <= kLines; ++l)
      EXPECT_EQ(paid[o + "-F" + std::to_string(l)], 0) << o << " invoice " << l << " is left alone";
    if (p) posted.insert(o);
  }
  for (const auto& [number, n] : count_by(d, "MBC", "N_CHEQUE")) EXPECT_EQ(n, 1) << "cheque " << number;
  for (const auto& [number, n] : count_by(d, "MCP", "DOCUMENTO")) EXPECT_EQ(n, 1) << "voucher " << number;
  return posted;
}

// Error-log rows by the order each names ("" for a row that names none).
std::map<std::string, std::vector<std::string>> errors_by_order(Host& h) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : h.errors()) {
    size_t at = e.find("OC-");
    out[at == std::string::npos ? "" : e.substr(at, 7)].push_back(e);
  }
  return out;
}

// The row a run writes for an order the other run holds or has posted.
bool posted_or_locked(const std::string& message) {
  return message.find("YA CONTABILIZADA") != std::string::npos ||
         message.find("locked by another run") != std::string::npos;
}

// The orders whose pages a run printed, read back from its page images.
std::vector<std::string> pages_printed(const std::string& base, const std::vector<std::string>& orders) {
  std::vector<std::string> out;
  std::ifstream index(base + ".wsy");
  std::string line;
  while (std::getline(index, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    report::Page page;
    report::Status st = report::read_wmf(line, page);
    EXPECT_TRUE(st.ok) << line << ": " << st.message;
    std::string found;
    for (const auto& item : page.items)
      for (const auto& o : orders)
        if (item.text.find(payee_of(o) + " ") != std::string::npos) found = o;
    EXPECT_FALSE(found.empty()) << line << " names no order of the batch";
    out.push_back(found);
  }
  return out;
}

std::string selection_file(Host& h, const std::vector<std::string>& orders) {
  std::string path = h.dir.file("selection.txt");
  std::ofstream out(path);
  for (const auto& o : orders) out << o << "\tCIG\tN\n";
  return path;
}

// The runs name their clerks, which the database allows.
std::vector<std::string> run_args(Host& h, const std::string& selection, const std::string& user,
                                  const std::string& destination, const std::string& output) {
  h.variable(services::kVarUsuarioPorOpcion, "1");
  return {TRV07_EXE,   "run",      "--db", h.address,    "--selection",
          selection,   "--user",   user,   "--no-print", "--destination",
          destination, "--output", output, "--outbox",   h.dir.file("outbox-" + user)};
}

TEST(Concurrency, TwoProcessesPostEachOrderOnceAndPrintOnlyTheirOwn) {
  Host h;
  h.grant_run("ana");
  h.grant_run("bea");
  const auto orders = make_batch(h, 40);
  const std::string sel = selection_file(h, orders);
  const std::string base_a = h.dir.file("a/chq"), base_b = h.dir.file("b/chq");
  {
    Process a(run_args(h, sel, "ana", "MetaFile", base_a), h.dir.file("a.out"));
    Process b(run_args(h, sel, "bea", "MetaFile", base_b), h.dir.file("b.out"));
    ASSERT_TRUE(a.started() && b.started());
    int sa = a.wait(), sb = b.wait();
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << read_file(h.dir.file("a.out"));
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << read_file(h.dir.file("b.out"));
  }

  auto posted = check_all_or_nothing(*h.database, orders);
  EXPECT_EQ(posted.size(), orders.size()) << "every order posted by one of the runs";

  // Each run printed exactly the orders it posted, and the other one logged them.
  std::map<std::string, std::string> poster;
  for (const auto& r : rows_of(*h.database, "SELECT MCPCNS, USUARIO FROM MCP")) poster[r[0]] = r[1];
  auto pages_a = pages_printed(base_a, orders), pages_b = pages_printed(base_b, orders);
  std::map<std::string, int> printed;
  for (const auto& o : pages_a) {
    ++printed[o];
    EXPECT_EQ(poster[o], "ana") << o << " printed by the run that did not post it";
  }
  for (const auto& o : pages_b) {
    ++printed[o];
    EXPECT_EQ(poster[o], "bea") << o << " printed by the run that did not post it";
  }
  auto errors = errors_by_order(h);
  EXPECT_TRUE(errors[""].empty()) << "a row that names no order: " << errors[""].front();
  int locked = 0;
  for (const auto& o : orders) {
    EXPECT_EQ(printed[o], 1) << o;
    ASSERT_EQ(errors[o].size(), 1u) << o << ": one row from the run that did not post it";
    EXPECT_TRUE(posted_or_locked(errors[o][0])) << errors[o][0];
    locked += errors[o][0].find("locked") != std::string::npos;
  }
  std::printf("ana posted %zu, bea posted %zu; %d refused as locked, the rest as already posted\n", pages_a.size(),
              pages_b.size(), locked);
}

// A preview that keeps the payees of the pages it was shown.
class PayeePreview : public print::Preview {
 public:
  explicit PayeePreview(std::vector<std::string> orders) : orders_(std::move(orders)) {}
  using print::Preview::show;
  bool show(const std::vector<std::string>&, const report::PageSource& pages) override {
    for (size_t i = 0; i < pages.count(); ++i) {
      print::Page page;
      pages.page(i, &page);
      std::string found;
      for (const auto& item : page.items)
        for (const auto& o : orders_)
          if (item.text.find(payee_of(o) + " ") != std::string::npos) found = o;
      shown.push_back(found);
    }
    return false;
  }
  std::vector<std::string> shown;

 private:
  std::vector<std::string> orders_;
};

TEST(Concurrency, TwoThreadsPostEachOrderOnceAndPrintOnlyTheirOwn) {
  Host h;
  h.grant_run();
  const auto orders = make_batch(h, 40);
  for (const auto& o : orders) h.select(o);
  h.G.QRB.TMPFILE = h.dir.file("chq");
  h.G.GLO.STRING99 = "|0";  // post the orders

  std::vector<std::string> shown[2];
  uint8_t answers[2] = {0, 0};
  auto one = [&](int i) {
    auto connection = h.connect();
    testing_support::RecordingUi ui;
    print::Printer printer("PDF");
    PayeePreview preview(orders);
    host::Context ctx;
    ctx.attach(connection.get());
    ctx.G = &h.G;
    ctx.services = &h.services;
    ctx.ui = &ui;
    ctx.printer = &printer;
    ctx.preview = &preview;
    host::current() = &ctx;
    TRV07();
    host::current() = nullptr;
    answers[i] = ctx.GLOBALRESPONSE;
    shown[i] = preview.shown;
  };
  std::thread a(one, 0), b(one, 1);
  a.join();
  b.join();
  host::current() = &h.ctx;
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], 1);

  auto posted = check_all_or_nothing(*h.database, orders);
  EXPECT_EQ(posted.size(), orders.size());
  std::map<std::string, int> printed;
  for (const auto& s : shown)
    for (const auto& o : s) ++printed[o];
  auto errors = errors_by_order(h);
  EXPECT_TRUE(errors[""].empty()) << "a row that names no order: " << errors[""].front();
  int locked = 0;
  for (const auto& o : orders) {
    EXPECT_EQ(printed[o], 1) << o;
    ASSERT_EQ(errors[o].size(), 1u) << o;
    EXPECT_TRUE(posted_or_locked(errors[o][0])) << errors[o][0];
    locked += errors[o][0].find("locked") != std::string::npos;
  }
  std::printf("the threads posted %zu and %zu; %d refused as locked, the rest as already posted\n", shown[0].size(),
              shown[1].size(), locked);
}

// On PostgreSQL a killed run's connection outlives it for a moment: a commit
// the run had sent is still being made. The killed runs connect under a name
// of their own, and the counts wait until the server has ended that
// connection, so they read the database as the run left it, not half-way
// through its last commit. A file database has nothing to wait for.
struct KilledRunConnection {
  std::string address;  // what the killed runs open
  std::string name;     // their application name on the server; empty for a file

  explicit KilledRunConnection(const Host& h) : address(h.address) {
    if (!db::is_postgres_address(h.address)) return;
    name = "trv07_killed_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}());
    address += (address.find('?') == std::string::npos ? "?" : "&") + std::string("application_name=") + name;
  }

  void wait_until_ended(db::Database& d) const {
    if (name.empty()) return;
    for (int i = 0; i < 1000; ++i) {
      auto left = rows_of(d, "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = '" + name + "'");
      if (!left.empty() && left[0][0] == "0") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the killed run's connection was still open after 10 s";
  }
};

TEST(Concurrency, RunKilledAnywhereLeavesEachOrderWholeOrUntouched) {
  Host h;
  h.grant_run();
  const int n = 150;
  const auto orders = make_batch(h, n);
  const std::string sel = selection_file(h, orders);
  auto watcher = h.connect();  // reads the progress while the run works
  const KilledRunConnection killed_run(h);

  std::mt19937 random(std::random_device{}());
  const int rounds = 12;
  size_t posted = 0;
  int killed = 0;
  std::string kills;  // orders posted after each round
  for (int round = 0; round < rounds && posted < orders.size(); ++round) {
    // Kill once the run has posted a few more orders, at a random moment
    // after that: spread over the batch, inside or between transactions.
    size_t left = orders.size() - posted;
    size_t step =
        std::uniform_int_distribution<size_t>(1, std::max<size_t>(1, 2 * left / (rounds - round + 1)))(random);
    size_t target = posted + step;
    auto args = run_args(h, sel, "ana", "Pantalla", h.dir.file("k/chq"));
    args[3] = killed_run.address;
    Process p(args, h.dir.file("k.out"));
    ASSERT_TRUE(p.started());
    while (!p.ended()) {
      auto mcp = rows_of(*watcher, "SELECT COUNT(*) FROM MCP");
      if (!mcp.empty() && std::stoul(mcp[0][0]) >= target) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    if (!p.ended()) {
      p.kill();
      ++killed;
    }
    p.wait();
    killed_run.wait_until_ended(*watcher);
    auto now = check_all_or_nothing(*h.database, orders);
    kills += " " + std::to_string(now.size());
    if (HasFailure()) FAIL() << "after the kill of round " << round;
    EXPECT_GE(now.size(), posted);
    posted = now.size();
  }
  std::printf("orders posted after each round:%s\n", kills.c_str());
  EXPECT_GT(killed, rounds / 2) << "most runs were killed before their end";

  // A whole run posts the rest, and refuses the ones already posted.
  const int logged_before = static_cast<int>(h.errors().size());
  Process last(run_args(h, sel, "ana", "Pantalla", h.dir.file("k/chq")), h.dir.file("last.out"));
  int st = last.wait();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(h.dir.file("last.out"));
  auto all = check_all_or_nothing(*h.database, orders);
  EXPECT_EQ(all.size(), orders.size());
  auto errors = h.errors();
  for (const auto& e : errors) EXPECT_NE(e.find("YA CONTABILIZADA"), std::string::npos) << e;
  EXPECT_EQ(errors.size() - logged_before, posted) << "the last run refused each order posted before it";
}

}  // namespace
