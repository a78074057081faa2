// The log-on dialog: a connection names its user-id and password, or signs
// up as a new user, before it reaches the host's main menu.
//
// A wrong password and an unknown user-id get the same answer after the same
// work (an unknown user-id is checked against a stand-in hash), each failed
// attempt waits longer for its answer, and a connection has a few attempts
// before it is sent away. A user-id is on one channel at a time. Passwords
// are wiped from the dialog's memory once checked and never reach the
// console.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/accounts.h"
#include "host/password_worker.h"
#include "host/runtime.h"

namespace host {

struct LogonOptions {
  HashCost cost = HashCost::interactive();
  // Hash on the calling thread, inside line(): for tests.
  bool synchronous = false;
  // Called from the worker thread when a result waits for the next tick();
  // the front end wakes its loop with it.
  std::function<void()> wake;
  // The clock that failed attempts are delayed by.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  int max_attempts = 3;
  std::chrono::milliseconds first_delay{1000};  // doubled for each further failure
};

class Logon : public LogonDialog {
 public:
  Logon(const std::filesystem::path& data_dir, Console& console, LogonOptions options = {});
  ~Logon() override;

  void begin(Runtime& rt, int channel) override;
  void line(Runtime& rt, int channel, std::string_view text) override;
  void tick(Runtime& rt, std::chrono::steady_clock::time_point now) override;
  void closed(Runtime& rt, int channel) override;

  // Starts the channel's conversation over at choosing a new user-id, as if
  // the caller had answered NEW: for a front end whose caller has already
  // said so (an SSH client that logs on as `new`).
  void sign_up(Runtime& rt, int channel);

 private:
  enum class Step { kUserid, kPassword, kNewUserid, kNewPassword, kNewPasswordAgain, kWorking, kWaiting };
  struct Conversation {
    Step step = Step::kUserid;
    std::string userid;      // as typed; the stored one once found
    bool known = false;      // the user-id names an account
    Secret first_password;   // sign-up: the first of the two entries
    int attempts = 0;        // password checks that did not log on
    PasswordJob::Kind work = PasswordJob::Kind::kVerify;  // the job in progress
    uint64_t ticket = 0;
    std::chrono::steady_clock::time_point answer_at;
    std::string answer;      // the delayed answer
    bool close_after = false;
  };

  void ask_userid(Runtime& rt, int channel);
  void ask_new_userid(Runtime& rt, int channel);
  void ask_new_password(Runtime& rt, int channel);
  void check_password(Runtime& rt, int channel, Conversation& c, Secret password);
  void make_account(Runtime& rt, int channel, Conversation& c);
  void start(Runtime& rt, int channel, Conversation& c, PasswordJob job);
  void finish(Runtime& rt, int channel, Conversation& c, PasswordResult result);
  void checked(Runtime& rt, int channel, Conversation& c, bool ok);
  void made(Runtime& rt, int channel, Conversation& c, PasswordResult result);
  void failed(Conversation& c, std::string answer);
  void enter(Runtime& rt, int channel, const std::string& userid);
  bool taken(Runtime& rt, std::string_view userid);

  AccountStore store_;
  LogonOptions options_;
  std::string stand_in_hash_;  // checked for user-ids that have no account
  std::map<int, Conversation> conversations_;
  uint64_t next_ticket_ = 1;
  std::unique_ptr<PasswordWorker> worker_;  // none when synchronous
};

}  // namespace host
