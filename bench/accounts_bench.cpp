// The account store at 1,000, 10,000 and 100,000 accounts: a log-on's
// look-up and the sign-up prompt's "taken?" check (of a user-id that has an
// account, in another case, and of one that is free), and what reading the
// whole file again costs once it has changed, and a start-up's first
// reading of it.
//
//   build/release/bin/accounts_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one line)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "host/accounts/account_store.h"
#include "host/files/data_files.h"
#include "host/util/console.h"
#include "support/temp_dir.h"

namespace {

// One data directory with `count` accounts, kept for every benchmark of
// that size. Every tenth account is a deleted one, so some lines name a
// user-id that stays taken without an account behind it.
struct Store {
  explicit Store(int count) : count(count) {
    const std::string hash = *host::hash_password("bench-password", host::HashCost::minimum());
    std::ofstream out(dir.path() / host::kAccountsFile, std::ios::binary);
    for (int i = 0; i < count; ++i) {
      out << userid(i) << '\t' << (i % 10 == 9 ? std::string(host::kRetiredHash) : hash) << '\n';
    }
    out.close();
    // A file that has not changed for an hour, as most of the time.
    const auto path = dir.path() / host::kAccountsFile;
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  }
  static std::string userid(int i) { return fmt::format("Member {:06}", i); }
  // The same user-id as typed in another case.
  static std::string shouted(int i) { return fmt::format("MEMBER {:06}", i); }

  int count;
  obrix::test::TempDir dir;
  host::Console console{false};
  host::AccountStore store{dir.path(), console};
};

Store& store_of(int count) {
  static std::map<int, std::unique_ptr<Store>> stores;
  auto& store = stores[count];
  if (!store) store = std::make_unique<Store>(count);
  return *store;
}

void BM_Find(benchmark::State& state) {
  Store& s = store_of(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    auto found = s.store.find(Store::shouted(i * 7919 % s.count / 10 * 10));  // never a deleted one
    if (!found) state.SkipWithError("an account was not found");
    benchmark::DoNotOptimize(found);
    ++i;
  }
}
BENCHMARK(BM_Find)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_TakenCheck(benchmark::State& state) {
  Store& s = store_of(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    const bool taken = s.store.taken(Store::shouted(i * 7919 % s.count));
    if (!taken) state.SkipWithError("a taken user-id was not");
    benchmark::DoNotOptimize(taken);
    ++i;
  }
}
BENCHMARK(BM_TakenCheck)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_TakenCheckFree(benchmark::State& state) {
  Store& s = store_of(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    const bool taken = s.store.taken(fmt::format("Newcomer {:06}", i % 1000000));
    if (taken) state.SkipWithError("a free user-id was taken");
    benchmark::DoNotOptimize(taken);
    ++i;
  }
}
BENCHMARK(BM_TakenCheckFree)->Arg(1000)->Arg(10000)->Arg(100000);

// A check right after the file changed: the whole file is read again. The
// change is a new modification time, as an operator's edit gives it.
void BM_TakenCheckAfterChange(benchmark::State& state) {
  Store& s = store_of(static_cast<int>(state.range(0)));
  const auto path = s.dir.path() / host::kAccountsFile;
  auto stamp = std::filesystem::last_write_time(path);
  for (auto _ : state) {
    state.PauseTiming();
    stamp += std::chrono::seconds(1);
    std::filesystem::last_write_time(path, stamp);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.store.taken(Store::shouted(0)));
  }
}
BENCHMARK(BM_TakenCheckAfterChange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Start-up: a host's store reading the whole file once, every line checked
// as the log-on set-up does it.
void BM_StartUp(benchmark::State& state) {
  Store& s = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    host::Console console(false);
    host::AccountStore store(s.dir.path(), console);
    if (!store.check().ok()) state.SkipWithError("the file could not be read");
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_StartUp)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
