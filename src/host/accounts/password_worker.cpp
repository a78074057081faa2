// Password hashes made and checked on a worker thread, off the loop.
#include "host/accounts/password_worker.h"

#include <sodium.h>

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
  } else if (auto hash = hash_password(job.password.view(), cost)) {
    result.ok = true;
    result.hash = std::move(*hash);
  }
  job.password.wipe();
  return result;
}

PasswordWorker::PasswordWorker(HashCost cost, std::function<void()> wake)
    : cost_(cost), wake_(std::move(wake)), thread_([this] { run(); }) {}

PasswordWorker::~PasswordWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();  // their passwords are wiped as they go
  }
  work_.notify_one();
  thread_.join();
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
