// Password hashing away from the event loop: an Argon2id hash takes tens of
// milliseconds and megabytes, and the loop must keep serving everyone else
// meanwhile. A pool of worker threads takes the jobs in order, as many at
// once as it has threads (so at most that many hashes' memory is in use);
// the loop collects the results.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/accounts/account_store.h"

namespace host {

// The memory of one hash at the pool's cost on a hashing worker's thread,
// 0 on every other thread. The host program's allocation hook
// (apps/obrix-host/hash_pages.cpp) gives a mapping of exactly this size,
// made on such a thread, huge pages.
inline thread_local std::size_t hash_memory_of_this_thread = 0;

// A password in memory: one heap copy, wiped when it is dropped.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  ~Secret() { wipe(); }
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view view() const { return {data_.get(), size_}; }
  bool operator==(const Secret& other) const { return view() == other.view(); }
  void wipe();

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

struct PasswordJob {
  // kStandIn: the check of a user-id that has no account. It costs what a
  // kVerify costs (one hash of the same cost) and never matches.
  enum class Kind { kVerify, kHash, kStandIn };
  Kind kind = Kind::kVerify;
  uint64_t ticket = 0;  // the caller's name for the job, returned with the result
  std::string hash;     // kVerify: the hash to check against
  Secret password;
};

struct PasswordResult {
  uint64_t ticket;
  bool ok;           // kVerify: the password matches; kHash: a hash was made; kStandIn: false
  std::string hash;  // kHash: the new hash
};

// The hash of a random password of the given cost: checking a user-id that
// has no account against it costs the same as checking a real one, and it
// matches no password.
std::string stand_in_hash(HashCost cost);

// Does one job on the caller's thread; the password is wiped afterwards.
PasswordResult run_password_job(PasswordJob& job, HashCost cost);

// How many hashes may run at once: `workers` when set (above 0), otherwise
// as many as there are cores this process may run on and `memory_mb`
// megabytes hold hashes of the cost; at least one.
int hashing_workers(int workers, int memory_mb, HashCost cost);

class PasswordWorker {
 public:
  // `wake` is called on a worker thread each time a result is ready, so the
  // loop can come and take it; it must be safe to call from another thread.
  // `threads` jobs run at once (at least one).
  PasswordWorker(HashCost cost, std::function<void()> wake, int threads = 1);
  // Finishes the jobs in progress, drops the others (wiping their
  // passwords) and joins the threads; `wake` is not called once it returns.
  ~PasswordWorker();
  PasswordWorker(const PasswordWorker&) = delete;
  PasswordWorker& operator=(const PasswordWorker&) = delete;

  void submit(PasswordJob job);
  std::vector<PasswordResult> take_results();
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  void run();

  HashCost cost_;
  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<PasswordJob> jobs_;
  std::vector<PasswordResult> results_;
  bool stop_ = false;
  std::vector<std::thread> threads_;  // last: started once everything above exists
};

}  // namespace host
