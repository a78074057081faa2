// A screen's line of catalogue text with a name and six numbers, formatted
// as the host formats every message: the cost of the numbers' conversions.
//
//   build/release/bin/format_bench   (pin it: taskset -c 2)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/catalogue/format.h"

namespace {

void BM_FormatLine(benchmark::State& state) {
  const std::vector<host::FormatValue> values = {"Vesper", 12, 340, 7, 15, 1200, 3};
  std::string out;
  for (auto _ : state) {
    out.clear();
    host::append_formatted(out, "%s has %d gems, %5d gold, level %d, %3d/%d hit points, %-4d fights",
                           values);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatLine);

}  // namespace

BENCHMARK_MAIN();
