// 256 log-ons at once: their password checks (Argon2id at the host's cost,
// 64 MB and two passes each) on a pool of 1, 2 and 4 hashing workers, from
// the first submitted to the last answer, as a flood of callers waits for
// them. One worker is how the host hashed before it had a pool.
//
//   build/release/bin/hashing_pool_bench   (pin it: taskset -c 0-3)
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "host/accounts/account_store.h"
#include "host/accounts/password_worker.h"

namespace {

constexpr int kLogOns = 256;

void BM_LogOnsAtOnce(benchmark::State& state) {
  const host::HashCost cost = host::HashCost::interactive();
  const std::string hash = *host::hash_password("bench-password", cost);
  std::mutex mutex;
  std::condition_variable woken;
  int answered = 0;
  host::PasswordWorker pool(
      cost,
      [&] {
        std::lock_guard lock(mutex);
        ++answered;
        woken.notify_all();
      },
      static_cast<int>(state.range(0)));
  uint64_t ticket = 1;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      answered = 0;
    }
    for (int i = 0; i < kLogOns; ++i) {
      // Every other one a user-id with no account: the same work.
      const auto kind = i % 2 == 0 ? host::PasswordJob::Kind::kVerify : host::PasswordJob::Kind::kStandIn;
      pool.submit({kind, ticket++, kind == host::PasswordJob::Kind::kVerify ? hash : std::string(),
                   host::Secret("bench-password")});
    }
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return answered >= kLogOns; });
    lock.unlock();
    if (pool.take_results().size() != static_cast<std::size_t>(kLogOns))
      state.SkipWithError("a log-on went unanswered");
  }
  state.counters["workers"] = static_cast<double>(pool.threads());
}
BENCHMARK(BM_LogOnsAtOnce)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
