// The cost of the whole batch with posting on: PROCESAR_LOTE over N payment
// orders of M lines each, every order validated, posted, its voucher filled,
// committed and its page printed. Figures: orders per second, the process's
// peak memory (getrusage) and the peak during the run itself (run_peak_MB).
//
//   BM_Lote/N/M              the run as it is: every page rendered and kept
//                            by the report until the run ends (for the
//                            preview and the printing);
//   BM_LoteWithoutPages/N/M  the same batch with the report not open, so
//                            that the cost of the batch itself shows apart
//                            (each order then writes the error row of a page
//                            it could not make: error_rows counts them).
//
// The peak is the process's, so run one size per process for a clean figure:
//   batch_bench --benchmark_filter='BM_Lote/100000/'
// The database lives in $TRV07_BENCH_DIR (default $TMPDIR or /tmp).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "bench/batch_data.h"
#include "bench/batch_run.h"
#include "host/context.h"
#include "host/schema.h"

namespace {

std::string bench_folder() {
  for (const char* v : {"TRV07_BENCH_DIR", "TMPDIR"}) {
    const char* p = std::getenv(v);
    if (p && *p) return p;
  }
  return "/tmp";
}

// The peak of resident memory since the last reset_peak(), from the
// kernel's high-water mark (VmHWM), in kB; -1 when it cannot be read.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
long peak_since_reset_kb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

long process_peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void run_batch(benchmark::State& state, bool pages) {
  const int orders = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  long error_rows = 0;
  long run_peak = -1;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    // TRV07_BENCH_PG: a PostgreSQL server address; each iteration gets a schema of its own.
    const char* pg = std::getenv("TRV07_BENCH_PG");
    const std::string schema = "bench_" + std::to_string(::getpid()) + "_" + std::to_string(state.iterations());
    const std::string address = pg && *pg
                                    ? std::string(pg) + (std::string(pg).find('?') == std::string::npos ? "?" : "&") +
                                          "options=-csearch_path%3D" + schema
                                    : bench_folder() + "/trv07-batch-bench-" + std::to_string(::getpid()) + ".db";
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(address + s, ec);
    db::Status st;
    auto database = db::open_database(address, false, &st);
    if (database) st = host::create_schema(*database);
    host::Globals G;
    batch_data::Batch batch;
    batch.orders = orders;
    batch.lines = lines;
    if (st.ok) st = batch_data::generate(*database, batch, &G.GLO.QGCIG);
    if (!st.ok) {
      state.SkipWithError(st.message.c_str());
      break;
    }
    reset_peak();
    state.ResumeTiming();
    const batch_run::Result r = batch_run::run(*database, G, pages);
    run_peak = peak_since_reset_kb();
    state.PauseTiming();
    seconds += r.seconds;
    if (pages && static_cast<int>(r.printed) != orders) state.SkipWithError("not every order was printed");
    if (!pages) {
      // Without pages nothing is printed: every order must have been posted.
      db::ResultSet rs;
      const db::Status counted = database->execute("SELECT COUNT(*) FROM CIG WHERE CONTABILIZADO = '1'", {}, &rs);
      if (!counted.ok || rs.rows.empty() || std::stoi(rs.rows[0][0].value_or("0")) != orders)
        state.SkipWithError("not every order was posted");
    }
    db::ResultSet rs;
    database->execute("SELECT COUNT(*) FROM RRU", {}, &rs);
    error_rows = rs.rows.empty() ? -1 : std::atol(rs.rows[0][0].value_or("0").c_str());
    host::current() = nullptr;
    if (pg && *pg) database->execute("DROP SCHEMA " + schema + " CASCADE", {});
    database.reset();
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(address + s, ec);
    state.ResumeTiming();
  }
  const double total = static_cast<double>(orders) * static_cast<double>(state.iterations());
  state.counters["orders/s"] = seconds > 0 ? total / seconds : 0;
  state.counters["us/order"] = total > 0 ? seconds * 1e6 / total : 0;
  state.counters["peak_MB"] = static_cast<double>(process_peak_kb()) / 1024.0;
  // The run's own peak: resident memory during PROCESAR_LOTE (the host's
  // selection and the database connection included), not the generator's.
  state.counters["run_peak_MB"] = static_cast<double>(run_peak) / 1024.0;
  state.counters["error_rows"] = static_cast<double>(error_rows);
}

void BM_Lote(benchmark::State& state) { run_batch(state, true); }
void BM_LoteWithoutPages(benchmark::State& state) { run_batch(state, false); }

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 10000, 100000}) b->Args({n, 5});
  b->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}
BENCHMARK(BM_LoteWithoutPages)->Apply(sizes);
BENCHMARK(BM_Lote)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
