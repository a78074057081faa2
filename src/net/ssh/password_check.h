// Checks the user-id and password an SSH client offers against the account
// store, on a hashing worker of its own, so a log-on never stalls the loop:
// the answer comes back on the loop through a callback.
//
// An unknown user-id, an unusable one and the operator's reserved `sysop`
// are checked against a stand-in hash, so every refusal costs the same work
// and none tells which half was wrong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/accounts.h"
#include "host/console.h"
#include "host/password_worker.h"

namespace net::ssh {

class PasswordCheck {
 public:
  // `wake` is called on the worker's thread when a result is ready; it must
  // make the loop call collect().
  PasswordCheck(const std::filesystem::path& data_dir, host::Console& console, host::HashCost cost,
                std::function<void()> wake);
  ~PasswordCheck();
  PasswordCheck(const PasswordCheck&) = delete;
  PasswordCheck& operator=(const PasswordCheck&) = delete;

  // done(user-id as signed up) for a right pair, done(nullopt) otherwise.
  using Done = std::function<void(std::optional<std::string> userid)>;
  void check(std::string_view userid, host::Secret password, Done done);
  // On the loop: runs the callbacks of the checks that have finished.
  void collect();

 private:
  struct Waiting {
    std::optional<std::string> userid;  // the account's, when there is one
    Done done;
  };
  host::AccountStore store_;
  std::string stand_in_hash_;
  std::map<uint64_t, Waiting> waiting_;
  uint64_t next_ticket_ = 1;
  std::unique_ptr<host::PasswordWorker> worker_;  // last: its thread may call wake at once
};

}  // namespace net::ssh
