// Failed log-ons and sign-ups counted across connections: per user-id and
// per remote address, so that opening more connections buys no more
// guesses.
//
// Once `failed_logons` failures for one key (a user-id, or an address) have
// come within ten minutes, each further attempt for it waits before it is
// checked: 30 seconds, doubled with each further failure up to 15 minutes.
// A key is forgotten ten minutes after its last failure and the wait that
// failure earned. A successful log-on clears its user-id (not its address).
// At most `signups_per_hour` new accounts are made from one address in an
// hour. A limit of 0 is off.
//
// The sign-up prompt's "taken" answers tell which user-ids have accounts,
// so they are counted too: per connection by the dialog, per address here.
// Past kTakenFree answers to one address within ten minutes, each further
// one waits: a second, doubled with each further answer up to kTakenLongest.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace host {

class LogonLimits {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::minutes(10);
  static constexpr auto kFirstWait = std::chrono::seconds(30);
  static constexpr auto kLongestWait = std::chrono::minutes(15);
  static constexpr auto kSignupPeriod = std::chrono::hours(1);
  static constexpr int kTakenFree = 10;
  static constexpr auto kTakenFirstWait = std::chrono::seconds(1);
  static constexpr auto kTakenLongest = std::chrono::seconds(30);

  LogonLimits(int failed_logons, int signups_per_hour)
      : failed_logons_(failed_logons), signups_per_hour_(signups_per_hour) {}

  // How long an attempt for the user-id from the address waits before it is
  // checked: zero below the limit, otherwise the longer of the two waits.
  Clock::duration wait(std::string_view userid, std::string_view address, Clock::time_point now);
  // A check that did not log on (a wrong password or an unknown user-id).
  void failed(std::string_view userid, std::string_view address, Clock::time_point now);
  // A log-on: the user-id's failures are forgotten.
  void succeeded(std::string_view userid);

  // True when one more account may be made from the address now.
  bool signup_allowed(std::string_view address, Clock::time_point now);
  void signed_up(std::string_view address, Clock::time_point now);

  // A "taken" answer to the address: how long it waits, and how many the
  // address has had within the window, this one included.
  struct Taken {
    Clock::duration wait;
    int count;
  };
  Taken taken_answer(std::string_view address, Clock::time_point now);
  // The wait of the `count`th answer when `free` answers go unslowed.
  static Clock::duration taken_wait(int count, int free);

  // Drops what no longer counts; the host calls it now and then.
  void forget_old(Clock::time_point now);

 private:
  struct Failures {
    std::deque<Clock::time_point> recent;  // below the limit: failures within the window
    int count = 0;                         // at or over the limit: failures so far
    Clock::time_point last{};
  };
  using FailureMap = std::unordered_map<std::string, Failures>;

  Clock::duration wait_of(FailureMap& map, const std::string& key, Clock::time_point now);
  void count(FailureMap& map, const std::string& key, Clock::time_point now);
  Clock::duration penalty(int count) const;
  bool expired(Failures& f, Clock::time_point now) const;

  int failed_logons_;
  int signups_per_hour_;
  FailureMap by_userid_;   // keys lower-cased
  FailureMap by_address_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> signups_;
  struct TakenAnswers {
    Clock::time_point first;  // the window's start
    int count = 0;
  };
  std::unordered_map<std::string, TakenAnswers> taken_;  // by address
};

}  // namespace host
