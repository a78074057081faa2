#include "host/accounts/password_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_store.h"

namespace {

using namespace std::chrono_literals;
using Kind = host::PasswordJob::Kind;

// Counts the pool's wakes, so that a test can wait for its results.
struct Wakes {
  void wake() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  // Generous: only so that a fault cannot hang the test.
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return count >= n; });
  }
  int now() {
    std::lock_guard lock(mutex);
    return count;
  }
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

// Each job comes back once, under its own ticket, with its own answer,
// whichever thread took it.
TEST(PasswordWorker, EveryJobIsAnsweredOnceByItsTicket) {
  const host::HashCost cost = host::HashCost::minimum();
  const std::string hash = *host::hash_password("secret1", cost);
  struct Case {
    Kind kind;
    const char* password;
    bool ok;
  };
  const Case cases[] = {
      {Kind::kVerify, "secret1", true},
      {Kind::kVerify, "wrong11", false},
      {Kind::kHash, "newpass", true},
      {Kind::kStandIn, "secret1", false},  // matches nothing, not even the account's
  };
  Wakes wakes;
  host::PasswordWorker pool(cost, [&] { wakes.wake(); }, 3);
  EXPECT_EQ(pool.threads(), 3);
  constexpr int kRounds = 8;
  std::map<uint64_t, const Case*> sent;
  uint64_t ticket = 1;
  for (int round = 0; round < kRounds; ++round) {
    for (const Case& c : cases) {
      pool.submit({c.kind, ticket, c.kind == Kind::kVerify ? hash : std::string(), host::Secret(c.password)});
      sent[ticket++] = &c;
    }
  }
  const int total = static_cast<int>(sent.size());
  ASSERT_TRUE(wakes.wait_for(total));
  std::vector<host::PasswordResult> results = pool.take_results();
  ASSERT_EQ(static_cast<int>(results.size()), total);
  for (const host::PasswordResult& result : results) {
    const auto it = sent.find(result.ticket);
    ASSERT_NE(it, sent.end()) << "ticket " << result.ticket << " twice or never sent";
    EXPECT_EQ(result.ok, it->second->ok) << "ticket " << result.ticket;
    if (it->second->kind == Kind::kHash)
      EXPECT_TRUE(host::verify_password(result.hash, it->second->password));
    else
      EXPECT_EQ(result.hash, "");  // a check hands back no hash
    sent.erase(it);
  }
  EXPECT_TRUE(pool.take_results().empty());
}

// Going away with jobs still queued: the jobs in progress finish, the rest
// are dropped, the threads are joined, and nothing is woken afterwards.
TEST(PasswordWorker, GoingAwayWithJobsQueuedHangsNothing) {
  Wakes wakes;
  {
    host::PasswordWorker pool(host::HashCost::interactive(), [&] { wakes.wake(); }, 2);
    for (uint64_t ticket = 1; ticket <= 64; ++ticket)
      pool.submit({Kind::kStandIn, ticket, {}, host::Secret("password")});
  }
  const int after = wakes.now();
  EXPECT_LT(after, 64);  // the queue was dropped, not worked through
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(wakes.now(), after);
}

TEST(HashingWorkers, FromTheSettingOrTheCoresAndTheMemory) {
  const host::HashCost cost = host::HashCost::interactive();  // 64 MiB a hash
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  EXPECT_EQ(host::hashing_workers(3, 64, cost), 3);  // set: as set (the host's settings check the memory)
  EXPECT_EQ(host::hashing_workers(0, 64, cost), 1);
  EXPECT_EQ(host::hashing_workers(0, 127, cost), 1);  // whole hashes only
  EXPECT_EQ(host::hashing_workers(0, 0, cost), 1);    // never none
  const int two = host::hashing_workers(0, 128, cost);
  EXPECT_GE(two, 1);
  EXPECT_LE(two, 2);
  const int many = host::hashing_workers(0, 1 << 20, cost);  // the cores bound it
  EXPECT_GE(many, 1);
  EXPECT_LE(many, cores);
}

}  // namespace
