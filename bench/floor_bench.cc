// The batch against its own floor, side by side in one call. A batch of N
// payment orders of M lines (posting on, every page rendered and kept for
// printing) is written into three copies of one host database. On the first
// the run's statement stream is recorded (texts with their bound values); on
// the second the run is timed; on the third a bare replay of the recorded
// stream is timed: every statement prepared once and nothing else. On
// PostgreSQL the replay keeps the run's chain of answers: statements go
// together until one whose rows the run read, and the replay waits there and
// at each commit. Printed: orders per second of both, their ratio, and the
// round trips per order of both.
//
//   floor_bench [ORDERS [LINES]]           SQLite files in $TRV07_BENCH_DIR, else $TMPDIR or /tmp
//   TRV07_BENCH_PG=postgresql://... floor_bench [ORDERS [LINES]]   three schemas on that server
//   TRV07_BENCH_KEEP_LOG=1 keeps the recorded statement log and names it.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/batch_data.h"
#include "bench/batch_run.h"
#include "bench/statement_log.h"
#include "host/schema.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string folder() {
  for (const char* v : {"TRV07_BENCH_DIR", "TMPDIR"}) {
    const char* p = std::getenv(v);
    if (p && *p) return p;
  }
  return "/tmp";
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "floor_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Copy {
  std::string address;  // a file, or a server address with its schema
  std::string schema;   // PostgreSQL only
};

struct Replayed {
  double seconds = 0;
  long trips = 0;
  long statements = 0;
  long failed = 0;
};

// SQLite: each distinct text prepared once, then reset and bound again.
Replayed replay_sqlite(const std::string& path, std::FILE* log) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    die("cannot open " + path);
  sqlite3_busy_timeout(db, 30000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);  // as the run's connection
  std::map<std::string, sqlite3_stmt*> prepared;
  Replayed out;
  // The stream is read before the clock starts: the floor times the
  // database's work alone, not the reading of the log.
  std::vector<statement_log::Record> records;
  std::string error;
  for (statement_log::Record r; statement_log::read(log, &r, &error);) records.push_back(std::move(r));
  if (!error.empty()) die(error);
  const auto t0 = Clock::now();
  for (const statement_log::Record& r : records) {
    using K = statement_log::Kind;
    if (r.kind == K::Wait) continue;
    const std::string sql = r.kind == K::Begin      ? "BEGIN IMMEDIATE"
                            : r.kind == K::Commit   ? "COMMIT"
                            : r.kind == K::Rollback ? "ROLLBACK"
                                                    : r.sql;
    sqlite3_stmt*& s = prepared[sql];
    if (!s && sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
      die("cannot prepare " + sql + ": " + sqlite3_errmsg(db));
    for (size_t i = 0; i < r.params.size(); ++i) {
      const db::Param& p = r.params[i];
      const int n = static_cast<int>(i + 1);
      if (p.type == db::Type::Real)
        sqlite3_bind_double(s, n, p.real);
      else if (p.type == db::Type::Long)
        sqlite3_bind_int64(s, n, p.integer);
      else
        sqlite3_bind_text(s, n, p.text.data(), static_cast<int>(p.text.size()), SQLITE_STATIC);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      for (int c = 0, nc = sqlite3_column_count(s); c < nc; ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_TEXT) sqlite3_column_text(s, c);
      }
    }
    if (rc != SQLITE_DONE) ++out.failed;
    sqlite3_reset(s);
    ++out.statements;
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (auto& [sql, s] : prepared) sqlite3_finalize(s);
  sqlite3_close_v2(db);
  return out;
}

// PostgreSQL: one pipeline, each distinct text prepared once; the replay
// waits for answers where the run read rows and at each commit.
class PgReplay {
 public:
  explicit PgReplay(const std::string& address) {
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {address.c_str(), nullptr};
    for (PGconn** c : {&conn_, &outside_}) {
      *c = PQconnectdbParams(keys, values, 1);
      if (PQstatus(*c) != CONNECTION_OK) die(std::string("cannot connect: ") + PQerrorMessage(*c));
      PQclear(PQexec(*c, "SET client_min_messages = warning"));
    }
    PQenterPipelineMode(conn_);
  }
  ~PgReplay() {
    PQfinish(conn_);
    PQfinish(outside_);
  }

  Replayed run(std::FILE* log) {
    statement_log::Record r;
    std::string error;
    const auto t0 = Clock::now();
    while (statement_log::read(log, &r, &error)) {
      using K = statement_log::Kind;
      ++out_.statements;
      switch (r.kind) {
        case K::Begin:
          send("BEGIN ISOLATION LEVEL READ COMMITTED", {});
          break;
        case K::Commit:
          send("COMMIT", {});
          wait();
          break;
        case K::Rollback:
          send("ROLLBACK", {});
          break;
        case K::Savepoint:
          send(r.sql, {});
          if (r.rows) wait();
          break;
        case K::Wait:
          wait();
          break;
        case K::Outside: {
          ++out_.trips;
          Bound b(r.params);
          PGresult* res =
              PQexecParams(outside_, r.sql.c_str(), b.n(), b.types.data(), b.values.data(), nullptr, nullptr, 0);
          if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK) ++out_.failed;
          PQclear(res);
          break;
        }
        default:
          send(r.sql, r.params);
          if (r.rows) wait();
      }
    }
    wait();
    out_.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!error.empty()) die(error);
    return out_;
  }

 private:
  struct Bound {
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<Oid> types;
    explicit Bound(const std::vector<db::Param>& params) {
      for (const db::Param& p : params) {
        char buf[40];
        if (p.type == db::Type::Real) {
          std::snprintf(buf, sizeof buf, "%.17g", p.real);
          texts.emplace_back(buf);
          types.push_back(701);
        } else if (p.type == db::Type::Long) {
          texts.push_back(std::to_string(p.integer));
          types.push_back(20);
        } else {
          texts.push_back(p.text);
          types.push_back(1042);  // blank-padded, as the run binds its texts
        }
      }
      for (const auto& t : texts) values.push_back(t.c_str());
    }
    int n() const { return static_cast<int>(values.size()); }
  };

  void send(const std::string& sql, const std::vector<db::Param>& params) {
    Bound b(params);
    if (params.empty()) {
      PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
      ++pending_;
      return;
    }
    auto it = names_.find(sql);
    if (it == names_.end()) {
      it = names_.emplace(sql, "floor_" + std::to_string(names_.size() + 1)).first;
      PQsendPrepare(conn_, it->second.c_str(), sql.c_str(), b.n(), b.types.data());
      ++pending_;
    }
    PQsendQueryPrepared(conn_, it->second.c_str(), b.n(), b.values.data(), nullptr, nullptr, 0);
    ++pending_;
  }

  void wait() {
    if (!pending_) return;
    PQpipelineSync(conn_);
    ++out_.trips;
    for (;;) {
      PGresult* res = PQgetResult(conn_);
      if (!res) continue;  // the end of one statement's results
      const ExecStatusType s = PQresultStatus(res);
      if (s == PGRES_PIPELINE_SYNC) {
        PQclear(res);
        break;
      }
      if (s == PGRES_TUPLES_OK) {
        for (int t = 0; t < PQntuples(res); ++t)
          for (int f = 0; f < PQnfields(res); ++f) PQgetvalue(res, t, f);
      } else if (s != PGRES_COMMAND_OK) {
        ++out_.failed;
      }
      PQclear(res);
    }
    pending_ = 0;
  }

  PGconn* conn_ = nullptr;
  PGconn* outside_ = nullptr;
  std::map<std::string, std::string> names_;
  int pending_ = 0;
  Replayed out_;
};

}  // namespace

int main(int argc, char** argv) {
  const int orders = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 5;
  if (orders < 1 || lines < 1) die("usage: floor_bench [ORDERS [LINES]]");
  const char* pg = std::getenv("TRV07_BENCH_PG");
  const bool postgres = pg && *pg;
  const std::string tag = "floor_" + std::to_string(::getpid());
  std::error_code ec;

  // Three copies of one batch.
  Copy copies[3];
  std::vector<host::QGCIG_t> selection;
  const std::string names[3] = {"record", "run", "replay"};
  for (int i = 0; i < 3; ++i) {
    Copy& c = copies[i];
    if (postgres) {
      c.schema = tag + "_" + names[i];
      c.address = std::string(pg) + (std::string(pg).find('?') == std::string::npos ? "?" : "&") +
                  "options=-csearch_path%3D" + c.schema;
    } else {
      c.address = folder() + "/trv07-" + tag + "-" + names[i] + ".db";
    }
    if (postgres || i == 0) {
      db::Status st;
      auto d = db::open_database(c.address, false, &st);
      if (d) st = host::create_schema(*d);
      batch_data::Batch batch;
      batch.orders = orders;
      batch.lines = lines;
      if (st.ok) st = batch_data::generate(*d, batch, &selection);
      if (!st.ok) die("cannot write the batch: " + st.message);
    } else {
      std::filesystem::copy_file(copies[0].address, c.address, ec);
      if (ec) die("cannot copy the batch: " + ec.message());
    }
  }
  const std::string log_path = folder() + "/trv07-" + tag + ".log";

  // 1. The statement stream, recorded.
  {
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (!log) die("cannot write " + log_path);
    db::Status st;
    std::unique_ptr<db::Backend> b =
        postgres ? db::open_postgres(copies[0].address, &st) : db::open_sqlite(copies[0].address, true, &st);
    if (!b) die(st.message);
    db::Database d(statement_log::recording(std::move(b), log));
    host::Globals G;
    G.GLO.QGCIG = selection;
    batch_run::run(d, G, true);
    std::fclose(log);
  }

  // 2. The run, timed.
  db::Status st;
  auto d = db::open_database(copies[1].address, true, &st);
  if (!d) die(st.message);
  host::Globals G;
  G.GLO.QGCIG = selection;
  const long trips0 = d->backend().round_trips();
  const batch_run::Result run = batch_run::run(*d, G, true);
  const long run_trips = d->backend().round_trips() - trips0;
  if (run.printed != static_cast<size_t>(orders)) die("not every order was printed");

  // 3. The floor: the recorded stream replayed bare.
  std::FILE* log = std::fopen(log_path.c_str(), "r");
  if (!log) die("cannot read " + log_path);
  Replayed floor;
  if (postgres) {
    PgReplay replay(copies[2].address);
    floor = replay.run(log);
  } else {
    floor = replay_sqlite(copies[2].address, log);
  }
  std::fclose(log);

  std::printf("%s, %d orders x %d lines, posting on, pages kept for printing\n", postgres ? "PostgreSQL" : "SQLite",
              orders, lines);
  std::printf("  %-8s %10s %12s %14s\n", "", "orders/s", "us/order", "trips/order");
  std::printf("  %-8s %10.0f %12.1f %14.1f\n", "run", orders / run.seconds, run.seconds * 1e6 / orders,
              double(run_trips) / orders);
  std::printf("  %-8s %10.0f %12.1f %14.1f\n", "floor", orders / floor.seconds, floor.seconds * 1e6 / orders,
              double(floor.trips) / orders);
  std::printf("  run / floor: %.2fx   (%.1f statements per order replayed, %ld failed)\n", run.seconds / floor.seconds,
              double(floor.statements) / orders, floor.failed);

  d.reset();
  for (Copy& c : copies) {
    if (postgres) {
      auto x = db::open_database(c.address, true, &st);
      if (x) x->execute("DROP SCHEMA " + c.schema + " CASCADE", {});
    } else {
      for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(c.address + s, ec);
    }
  }
  if (std::getenv("TRV07_BENCH_KEEP_LOG"))
    std::printf("  statement log kept in %s\n", log_path.c_str());
  else
    std::filesystem::remove(log_path, ec);
  return 0;
}
