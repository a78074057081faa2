// The hand-over file's round as an admitted entry makes it, through the data
// directory: a creating open of a name that does not exist (which asks the
// name cache for a case variant), a write, an open of the exact name to
// read, and its delete, in a data directory of `entries` other files. With
// the name cache's listings kept by the kernel's change notices, and by the
// directories' times alone (as on a network filesystem).
//
//   taskset -c N build/release/bin/name_cache_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/files/data_dir.h"
#include "support/temp_dir.h"

namespace {

bool no_notices(unsigned long) {
  return false;
}

void BM_HandOverFile(benchmark::State& state) {
  const bool notices = state.range(0) == 1;
  obrix::test::TempDir dir;
  for (int64_t i = 0; i < state.range(1); ++i)
    std::ofstream(dir.path() / std::string("FILE").append(std::to_string(i)).append(".DAT"));
  host::DataDir data(dir.path(), notices ? host::ChangeNotices::covers : no_notices);
  constexpr char kHandOver[] = "HALDRIM\n7\n";
  char buffer[32];
  for (auto _ : state) {
    bool through_links = false;
    int fd = data.open("TEMP0.TMP", O_WRONLY | O_CREAT | O_TRUNC, through_links);
    if (fd < 0) return state.SkipWithError("the hand-over file could not be made");
    const bool written = ::write(fd, kHandOver, sizeof kHandOver - 1) == sizeof kHandOver - 1;
    ::close(fd);
    fd = data.open("TEMP0.TMP", O_RDONLY, through_links);
    if (fd < 0 || !written) return state.SkipWithError("the hand-over file could not be written");
    benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
    ::close(fd);
    if (data.unlink("TEMP0.TMP") != 0)
      return state.SkipWithError("the hand-over file could not be deleted");
  }
  state.counters["listings"] = benchmark::Counter(static_cast<double>(data.names().reads()),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HandOverFile)
    ->ArgsProduct({{0, 1}, {10, 100, 1000}})
    ->ArgNames({"notices", "entries"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
