// Password hashes made and checked on a pool of worker threads, off the loop.
#include "host/accounts/password_worker.h"

#include <sched.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace host {

Secret::Secret(std::string_view text) : data_(new char[text.size() + 1]), size_(text.size()) {
  std::memcpy(data_.get(), text.data(), text.size());
  data_[size_] = '\0';
}

Secret::Secret(Secret&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) {
  other.size_ = 0;
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

void Secret::wipe() {
  if (data_) sodium_memzero(data_.get(), size_ + 1);
  data_.reset();
  size_ = 0;
}

std::string stand_in_hash(HashCost cost) {
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  Secret password(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
  sodium_memzero(random, sizeof random);
  return hash_password(password.view(), cost).value_or(std::string());
}

PasswordResult run_password_job(PasswordJob& job, HashCost cost) {
  PasswordResult result{job.ticket, false, {}};
  if (job.kind == PasswordJob::Kind::kVerify) {
    result.ok = verify_password(job.hash, job.password.view());
  } else if (job.kind == PasswordJob::Kind::kStandIn) {
    // A hash of a random password: the same work as checking one against
    // an account's hash, made afresh each time, so nothing is made at
    // start-up and nothing is kept that could match.
    (void)stand_in_hash(cost);
  } else if (auto hash = hash_password(job.password.view(), cost)) {
    result.ok = true;
    result.hash = std::move(*hash);
  }
  job.password.wipe();
  return result;
}

namespace {

// The cores this process may run on (a pinned host has fewer than the machine).
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

}  // namespace

int hashing_workers(int workers, int memory_mb, HashCost cost) {
  if (workers > 0) return workers;
  const std::size_t per_hash = std::max<std::size_t>(cost.memory, 1);
  const auto fit = static_cast<std::size_t>(std::max(memory_mb, 0)) * 1024 * 1024 / per_hash;
  return static_cast<int>(std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(usable_cores())));
}

PasswordWorker::PasswordWorker(HashCost cost, std::function<void()> wake, int threads)
    : cost_(cost), wake_(std::move(wake)) {
  const int count = std::max(threads, 1);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
}

PasswordWorker::~PasswordWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();  // their passwords are wiped as they go
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PasswordWorker::submit(PasswordJob job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  work_.notify_one();
}

std::vector<PasswordResult> PasswordWorker::take_results() {
  std::lock_guard lock(mutex_);
  return std::exchange(results_, {});
}

void PasswordWorker::run() {
  hash_memory_of_this_thread = cost_.memory;
  for (;;) {
    PasswordJob job;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    PasswordResult result = run_password_job(job, cost_);
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      results_.push_back(std::move(result));
    }
    if (wake_) wake_();
  }
}

}  // namespace host
