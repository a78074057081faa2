// The log-on dialog: a connection names its user-id and password, or signs
// up as a new user, before it reaches the host's main menu.
//
// A wrong password and an unknown user-id get the same answer after the same
// work (an unknown user-id costs a stand-in hash of the same cost), each failed
// attempt waits longer for its answer, and a connection has a few attempts
// before it is sent away. Across connections, failures are counted per
// remote address, per user-id from an address and per user-id, and sign-ups
// per address (logon_limits.h).
//
// One password per user-id is checked at a time, whichever front end took
// it: the others wait their turn, and once the limits space the user-id's
// checks, each waits that spacing after the check before it. When a turn
// comes, the caller with the fewest failures from their address goes first
// (the earliest among equals), so guessers do not queue ahead of a user-id's
// owner. The log-on as a whole has a deadline from the channel's opening,
// whatever is typed meanwhile.
// A user-id is on one channel at a time; the operator's user-id and those of
// unusable account lines are never signed up; past a few "taken" answers on
// a connection or to an address, each waits (logon_limits.h). Passwords are wiped from the
// dialog's memory once checked and never reach the console.
//
// Front ends that take a password before any channel exists (SSH) check it
// with check_logon(), under the same limits, and then open_checked().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/accounts/account_store.h"
#include "host/accounts/logon_limits.h"
#include "host/accounts/logon_policy.h"
#include "host/accounts/password_worker.h"
#include "host/runtime/runtime.h"

namespace host {

struct LogonOptions {
  HashCost cost = HashCost::interactive();
  // Hash on the calling thread, inside line(): for tests.
  bool synchronous = false;
  // Hashes at once on the worker pool (hashing_workers()).
  int hashing_workers = 1;
  // Called from the worker thread when a result waits for the next tick();
  // the front end wakes its loop with it.
  std::function<void()> wake;
  // The clock that failed attempts are delayed by.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  int max_attempts = kDefaultMaxAttempts;
  std::chrono::milliseconds first_delay{1000};  // doubled for each further failure
  // Limits across connections (host.toml's [limits]); 0 turns one off.
  int failed_logons = 5;
  int signups_per_hour = 3;
  // From the channel's opening to logging on ([limits] logon_seconds); a
  // caller still at the dialog then is sent away. Zero: no deadline.
  std::chrono::seconds deadline{120};
};

// What check_logon() found.
struct LogonVerdict {
  bool ok = false;         // the password is the account's and the user-id is not logged on
  std::string userid;      // ok: the user-id as it was signed up
  std::string answer;      // not ok: the words for the user, the dialog's own
};

class Logon : public LogonDialog {
 public:
  Logon(const std::filesystem::path& data_dir, Console& console, LogonOptions options = {});
  ~Logon() override;

  void begin(Runtime& rt, int channel) override;
  void line(Runtime& rt, int channel, std::string_view text) override;
  void tick(Runtime& rt, std::chrono::steady_clock::time_point now) override;
  void closed(Runtime& rt, int channel) override;
  // The main menu's password change (password_change.cpp): the password the
  // user has now is checked as a log-on's is, on the worker and under the
  // same limits (a connection's failed attempts end it as they end a
  // log-on); the new one follows the sign-up's rules and is stored as the
  // operator's `accounts password` stores it.
  bool change_password(Runtime& rt, int channel) override;
  void change_line(Runtime& rt, int channel, std::string_view text) override;

  // Starts the channel's conversation over at choosing a new user-id, as if
  // the caller had answered NEW: for a front end whose caller has already
  // said so (an SSH client that logs on as `new`).
  void sign_up(Runtime& rt, int channel);

  // The failed log-ons a connection has, for a front end that counts them
  // itself (SSH).
  int max_attempts() const { return options_.max_attempts; }

  // Checks a log-on that a front end took outside the dialog (an SSH user
  // name and password from `address`) by the dialog's rules: the limits
  // across connections (the check waits first when they say so), the
  // stand-in hash for an unknown user-id, one answer for a wrong password
  // and an unknown user-id, a failure answered after first_delay; the
  // operator's user-id is checked as one no account has. The hash
  // is checked on the worker; `done` is called later from tick() on the
  // runtime's thread (synchronous options: before check_logon returns). It
  // is never called after cancel_check() with the returned ticket.
  uint64_t check_logon(Runtime& rt, std::string_view userid, Secret password, std::string_view address,
                       std::function<void(const LogonVerdict&)> done);
  void cancel_check(uint64_t ticket);
  // Opens a channel for a user whose check said ok, straight to the host's
  // main menu; -1 when every channel is taken or the user-id has logged on
  // elsewhere meanwhile (the console says which).
  int open_checked(Runtime& rt, const LogonVerdict& verdict, std::string_view address);

 private:
  enum class Step {
    kUserid, kPassword, kNewUserid, kNewPassword, kNewPasswordAgain,
    kHeld,     // a password waits for the limits, or its turn, before it is checked
    kWorking,  // the worker has the job
    kWaiting,  // the answer waits for its time
  };
  struct Conversation {
    Step step = Step::kUserid;
    std::string userid;      // as typed; the stored one once found
    std::string address;     // the caller's, for the limits
    bool known = false;      // the user-id names an account
    Secret first_password;   // sign-up: the first of the two entries
    Secret held;             // kHeld: the password waiting to be checked
    int attempts = 0;        // password checks that did not log on
    PasswordJob::Kind work = PasswordJob::Kind::kVerify;  // the job in progress
    uint64_t ticket = 0;
    std::chrono::steady_clock::time_point answer_at;
    std::string answer;      // the delayed answer
    bool close_after = false;
    std::chrono::steady_clock::time_point opened;  // the deadline counts from here
    uint64_t order = 0;  // kHeld: when the attempt came, among all attempts
    bool then_sign_up = false;  // the answer is a "taken" one: the sign-up goes on after it
    int taken_answers = 0;      // "taken" answers this connection has had
  };
  // A password change at the main menu.
  struct Change {
    enum class Step { kOld, kChecking, kNew, kAgain, kHashing } step = Step::kOld;
    std::string userid;
    std::string address;
    Secret first;         // kAgain: the first entry of the new password
    uint64_t ticket = 0;  // kChecking: the check's; kHashing: the job's
  };
  // A check_logon() in progress.
  struct Check {
    Step step = Step::kHeld;  // kHeld, kWorking or kWaiting
    std::string userid;
    std::string tried;  // as given (the operator's user-id too), for the console
    std::string address;
    bool known = false;
    Secret password;  // kHeld only
    uint64_t order = 0;
    uint64_t job = 0;
    std::chrono::steady_clock::time_point due;
    LogonVerdict verdict;
    std::function<void(const LogonVerdict&)> done;
    int changing =
        -1;  // a password change's channel: its user is on line, and no log-on is counted
  };

  void ask_userid(Runtime& rt, int channel);
  void ask_new_userid(Runtime& rt, int channel);
  void ask_new_password(Runtime& rt, int channel);
  void check_password(Runtime& rt, int channel, Conversation& c, Secret password);
  void verify(Runtime& rt, int channel, Conversation& c, Secret password);
  void begin_sign_up(Runtime& rt, int channel, Conversation& c);
  void make_account(Runtime& rt, int channel, Conversation& c);
  void start(Runtime& rt, int channel, Conversation& c, PasswordJob job);
  void finish(Runtime& rt, int channel, Conversation& c, PasswordResult result);
  void checked(Runtime& rt, int channel, Conversation& c, bool ok);
  void made(Runtime& rt, int channel, Conversation& c, PasswordResult result);
  void failed(Runtime& rt, Conversation& c, std::string answer);
  // "That user-id is taken.", at once or, past a few, after a wait.
  void answer_taken(Runtime& rt, int channel, Conversation& c);
  void enter(Runtime& rt, int channel, const std::string& userid);
  bool taken(Runtime& rt, std::string_view userid);
  // The job that checks a password for the user-id (a stand-in hash of the
  // same cost for an unknown one); `known` tells which.
  PasswordJob verify_job(std::string& userid, bool& known, Secret password);
  uint64_t start_check(Runtime& rt, std::string_view userid, Secret password,
                       std::string_view address, std::function<void(const LogonVerdict&)> done,
                       int changing);
  void submit_check(Runtime& rt, Check& check);
  void ask_old_password(Runtime& rt, int channel, Change& change);
  void ask_changed_password(Runtime& rt, int channel, Change& change);
  void old_checked(Runtime& rt, int channel, uint64_t ticket, const LogonVerdict& verdict);
  void hash_changed(Runtime& rt, int channel, Change& change);
  void store_changed(Runtime& rt, int channel, Change& change, PasswordResult result);
  // The change on the channel ends: the menu again, after `text`.
  void end_change(Runtime& rt, int channel, std::string_view text);
  // A result of the worker for a password change; false when none had it.
  bool change_result(Runtime& rt, PasswordResult& result);
  void checked_outside(Runtime& rt, Check& check, bool ok);
  void tick_checks(std::chrono::steady_clock::time_point now);
  // Starts the check of each user-id whose turn it is: no check of it in
  // progress, its spacing over, and a held attempt whose own wait is over.
  void take_turns(Runtime& rt, std::chrono::steady_clock::time_point now);
  // The user-id's check on the worker (`job`) has finished.
  void turn_over(uint64_t job);
  void send_away_late(Runtime& rt, std::chrono::steady_clock::time_point now);

  AccountStore store_;
  LogonOptions options_;
  LogonLimits limits_;
  std::map<int, Conversation> conversations_;
  std::map<uint64_t, Check> checks_;  // by ticket
  std::map<int, Change> changes_;     // by channel
  std::map<int, int> change_failures_;  // wrong passwords given at changes, by channel
  // The user-ids (LogonLimits::userid_key) with a check in progress, and
  // its job's ticket.
  std::map<std::string, uint64_t> checking_;
  uint64_t next_ticket_ = 1;
  uint64_t next_order_ = 1;
  std::chrono::steady_clock::time_point next_sweep_{};
  std::unique_ptr<PasswordWorker> worker_;  // none when synchronous
};

}  // namespace host
