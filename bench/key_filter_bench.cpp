// The key-sequence filter that every received byte passes: one key per read
// as a typing user sends them, and a full read of keys mixed with arrow and
// function-key sequences.
#include <benchmark/benchmark.h>

#include <string>

#include "term/key_filter.h"

namespace {

void BM_OneKeyPerRead(benchmark::State& state) {
  term::KeyFilter filter;
  std::string out;
  const std::string keys = "dtmcl?rq";
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    filter.feed(std::string_view(&keys[i++ % keys.size()], 1), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_OneKeyPerRead);

void BM_MixedRead(benchmark::State& state) {
  std::string read;
  while (read.size() < 4096) read += "dt\x1b[Cm\x1bOQ\x1b[24~x\x1b[1;5Dy\x1bz";
  term::KeyFilter filter;
  std::string out;
  out.reserve(read.size());
  for (auto _ : state) {
    out.clear();
    filter.feed(read, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read.size()));
}
BENCHMARK(BM_MixedRead);

}  // namespace

BENCHMARK_MAIN();
