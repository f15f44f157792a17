// The cost of the page copies and their index after a batch: ENTREGAR_PAGINAS
// over 999 page images of realistic size, destination "MetaFile".
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "output/cheque_layout.h"
#include "platform/report/report.h"
#include "shell/run.h"
#include "testing/fixture.h"

namespace {

void BM_EntregarPaginas999(benchmark::State& state) {
  testing_support::Host h;
  // 999 real page images: the cheque page rendered once, written 999 times.
  report::Report r(trv07::cheque_layout());
  r.open();
  std::vector<report::Value> values(trv07::BIND_COUNT, report::Value(std::string("1234567890")));
  r.print_band(values);
  r.end_page();
  std::string sample = r.page_files().at(0);
  trv07::Run run(h.ctx);
  for (int i = 1; i <= 999; ++i) {
    std::string path = h.dir.file("page" + std::to_string(i) + ".wmf");
    std::filesystem::copy_file(sample, path);
    trv07::QPREVIEW_t e;
    e.FILENAME = path;
    run.QPREVIEW.push_back(e);
  }
  run.QRB.DESTINO = "MetaFile";
  run.QRB.TMPFILE = h.dir.file("CH");
  for (auto _ : state) {
    run.ENTREGAR_PAGINAS();
    benchmark::DoNotOptimize(run.CTL.PAGINAS);
  }
  state.counters["pages/s"] =
      benchmark::Counter(999.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EntregarPaginas999)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
