// Pages per second of the report engine for a batch of 1,000 cheque pages:
// the page model alone, the page model with its page image (WMF) as the
// report writes it for every printed band, and the batch as one PDF.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/cheque_layout.h"
#include "platform/report/pdf.h"
#include "platform/report/report.h"
#include "platform/report/wmf.h"

namespace {

// Pages made per iteration. pages_per_second multiplies by it, so each benchmark must make exactly
// this many in one pass of its loop.
constexpr int kBatch = 1000;

// A full cheque: every field filled, all twenty voucher rows used.
std::vector<report::Value> cheque(int n) {
  using namespace trv07;
  // Every bind starts as empty text, so one that is not set below still holds a value. n changes
  // only the payee, voucher number and cheque number: 7 gives CE-2024-000007 and cheque 4007.
  std::vector<report::Value> v(BIND_COUNT, std::string());
  char buf[128];
  v[BIND_VLRNET] = std::string("**** 1,234,567****");
  v[BIND_RPT_ANOPAG] = v[BIND_RPT_ANOPAG_2] = std::string("2024");
  v[BIND_RPT_MESPAG] = v[BIND_RPT_MESPAG_2] = std::string("3 ");
  v[BIND_RPT_DIAPAG] = v[BIND_RPT_DIAPAG_2] = std::string("5 ");
  std::snprintf(buf, sizeof buf, "*** PROVEEDOR N\xDAMERO %d S.A.S. **********", n);
  v[BIND_LOC_RAZONSOCIAL] = std::string(buf);
  v[BIND_LINMNT1] = std::string("UN MILL\xD3N DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS ");
  v[BIND_LINMNT2] = std::string("M/CTE");
  std::snprintf(buf, sizeof buf, "CE-2024-%06d", n);
  v[BIND_LOC_N_CBTE] = std::string(buf);
  v[BIND_LOC_BCO_DESCRIPCION] = std::string("BANCO DE BOGOT\xC1");
  v[BIND_LOC_CTA_BCO] = std::string("001-234567-89");
  v[BIND_LOC_N_CHEQUE] = std::to_string(4000 + n);
  v[BIND_LOC_CUENTA_PRO] = std::string("AHORROS 12345678 BANCOLOMBIA");
  // The literal is split because A is a hex digit: joined, it would be read as part of the \xCD
  // escape.
  v[BIND_GLO_USUARIO] = std::string(
      "MGARC\xCD"
      "A");
  v[BIND_LOC_DSC_TERCERO] = std::string("PROVEEDOR S.A.S.");
  v[BIND_PRO_NIT] = std::string("900.123.456-7");
  // Row r of a column is the column's first bind plus r, which relies on the binds of each column
  // being consecutive.
  for (int r = 0; r < kChequeRows; ++r) {
    v[BIND_LOC_CUENTA + r] = std::string("22050501");
    // Amounts go in as numbers, not text: 61728.35 in the first row, 123456.70 in the second.
    v[BIND_LOC_VR_CUENTA + r] = 61728.35 * (r + 1);
    v[BIND_LOC_TIPO + r] = std::string(r == kChequeRows - 1 ? "C" : "D");
    std::snprintf(buf, sizeof buf, "CANCELA FAC %d", 1000 + r);
    v[BIND_LOC_DCS_FCT + r] = std::string(buf);
  }
  return v;
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  // mkdtemp writes the unique name over the six X's, so it needs this writable string.
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/trv07-bench-XXXXXX";
  return ::mkdtemp(tmpl.data()) ? tmpl : "/tmp";
}

// Call it after the timing loop, when iterations() is final. The library divides the total by the
// measured time: 2 iterations are 2000 pages, and over half a second that shows as 4000.
void pages_per_second(benchmark::State& state) {
  state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}

void BM_PageModel(benchmark::State& state) {
  // Filled once outside the loop, so that only build_page is timed; DoNotOptimize keeps the unused
  // page from being dropped.
  const std::vector<report::Value> values = cheque(1);
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i)
      benchmark::DoNotOptimize(report::build_page(trv07::cheque_layout(), false, values));
  pages_per_second(state);
}
BENCHMARK(BM_PageModel)->Unit(benchmark::kMillisecond);

// The report's own path: print the band, page image written, page finished.
void BM_PageModelAndWmf(benchmark::State& state) {
  std::vector<std::vector<report::Value>> values;
  for (int i = 0; i < kBatch; ++i) values.push_back(cheque(i));
  for (auto _ : state) {
    report::Report r(trv07::cheque_layout());
    size_t sunk = 0;
    // The sink only counts the pages handed to it, for the check after the last band.
    r.set_page_sink([&](const std::string&) { ++sunk; });
    if (!r.open().ok) state.SkipWithError("cannot open the report");
    for (const auto& v : values) r.print_band(v);
    r.end_page();
    // end_page is called once, after the last band, so the count matches only if every band came
    // out as a page of its own.
    if (sunk != size_t(kBatch)) state.SkipWithError("pages lost");
    state.PauseTiming();  // removing the files is not part of printing
    r.close();
    state.ResumeTiming();
  }
  pages_per_second(state);
}
BENCHMARK(BM_PageModelAndWmf)->Unit(benchmark::kMillisecond);

void BM_Pdf(benchmark::State& state) {
  std::vector<report::Page> pages;
  // The page models are built ahead, so the loop times write_pdf alone.
  for (int i = 0; i < kBatch; ++i) pages.push_back(report::build_page(trv07::cheque_layout(), false, cheque(i)));
  const std::string dir = temp_dir();
  const std::string path = dir + "/batch.pdf";
  for (auto _ : state)
    if (!report::write_pdf(pages, path, 1).ok) state.SkipWithError("cannot write the PDF");
  // Each iteration writes to the same path, so the file holds one batch, not the sum of all; its
  // size must be read before the folder is removed.
  state.counters["bytes/page"] = double(std::filesystem::file_size(path)) / kBatch;
  std::filesystem::remove_all(dir);
  pages_per_second(state);
}
BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
