/*
 * Checks passwords on a worker: check() files the caller's callback under a ticket and submits the
 * job, and collect() matches finished results to callbacks and runs them.
 */
#include "net/ssh/password_check.h"

#include <utility>

namespace net::ssh {

PasswordCheck::PasswordCheck(const std::filesystem::path& data_dir, host::Console& console, host::HashCost cost,
                             std::function<void()> wake)
    : store_(data_dir, console),
      stand_in_hash_(host::stand_in_hash(cost)),
      worker_(std::make_unique<host::PasswordWorker>(cost, std::move(wake))) {}

PasswordCheck::~PasswordCheck() = default;

void PasswordCheck::check(std::string_view userid, host::Secret password, Done done) {
  // The job starts with stand_in_hash_, so an unknown, invalid or sysop userid is verified like
  // any other. Its waiting.userid stays empty, which refuses it whatever the result.
  host::PasswordJob job{host::PasswordJob::Kind::kVerify, next_ticket_++, stand_in_hash_, std::move(password)};
  Waiting waiting{std::nullopt, std::move(done)};
  if (host::valid_userid(userid) && !host::same_userid(userid, "sysop")) {
    if (auto found = store_.find(userid)) {
      waiting.userid = std::move(found->userid);
      job.hash = std::move(found->hash);
    }
  }
  waiting_.emplace(job.ticket, std::move(waiting));
  worker_->submit(std::move(job));
}

void PasswordCheck::collect() {
  for (const host::PasswordResult& result : worker_->take_results()) {
    auto it = waiting_.find(result.ticket);
    if (it == waiting_.end()) continue;
    Waiting waiting = std::move(it->second);
    // Erased before the callback runs, so done may call check() and change the map.
    waiting_.erase(it);
    waiting.done(result.ok && waiting.userid ? std::move(waiting.userid) : std::nullopt);
  }
}

}  // namespace net::ssh
