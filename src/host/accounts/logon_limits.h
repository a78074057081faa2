// Failed log-ons and sign-ups counted across connections, so that opening
// more connections buys no more guesses.
//
// A guess is held back by where it comes from: once `failed_logons`
// failures from one remote address have come within ten minutes, each
// further attempt from there waits before it is checked: 30 seconds, doubled
// with each further failure up to 15 minutes. The address is forgotten ten
// minutes after its last failure and the wait that failure earned. (This
// holds every user-id from the address at least as long as that user-id's
// own failures from there would: they are among the address's.)
//
// Failures for a user-id from everywhere together hold it only briefly:
// past `failed_logons` of them within ten minutes, its checks come at least
// kUseridSpacing apart, whoever makes them. Others' failures so slow the
// guessing of one user-id from many addresses without keeping its owner,
// from an address of their own, out for longer than that spacing for each
// attempt waiting before theirs (the dialog checks one attempt per user-id
// at a time, the cleanest callers first; see logon.h).
//
// Every count by address goes by the address's group (an IPv6 address by
// its /64, host/util/address_group.h).
//
// The sources of the guesses are the ones held back, never the owner: an
// address that has logged on as the user-id before (one of the last
// kKnownPerUserid, since the host started) is not held by the user-id's
// spacing, and its attempts are checked before those of addresses that
// never have (logon.h).
//
// A successful log-on clears the user-id's count, not the address's.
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
  static constexpr auto kUseridSpacing = std::chrono::seconds(1);
  static constexpr auto kSignupPeriod = std::chrono::hours(1);
  static constexpr int kTakenFree = 10;
  static constexpr auto kTakenFirstWait = std::chrono::seconds(1);
  static constexpr auto kTakenLongest = std::chrono::seconds(30);
  static constexpr std::size_t kKnownPerUserid = 8;

  LogonLimits(int failed_logons, int signups_per_hour)
      : failed_logons_(failed_logons), signups_per_hour_(signups_per_hour) {}

  // How long an attempt for the user-id from the address waits, from now,
  // before it is checked: zero below the limits, otherwise the longer of
  // the address's wait and what is left of the user-id's spacing (the
  // address's wait alone from an address known_from() the user-id).
  Clock::duration wait(std::string_view userid, std::string_view address, Clock::time_point now);
  // How long until the user-id may be checked again, by anyone: zero below
  // the limit, otherwise what is left of kUseridSpacing since its last
  // failure.
  Clock::duration userid_wait(std::string_view userid, Clock::time_point now);
  // The caller's record: the address's failures that still count. Lower is
  // cleaner.
  int standing(std::string_view address, Clock::time_point now);
  // A check that did not log on (a wrong password or an unknown user-id).
  void failed(std::string_view userid, std::string_view address, Clock::time_point now);
  // A log-on from the address: the user-id's failures are forgotten, and
  // the address is one it has logged on from.
  void succeeded(std::string_view userid, std::string_view address);
  // True when the user-id has logged on from the address before.
  bool known_from(std::string_view userid, std::string_view address) const;

  // The form a user-id is counted by: case does not matter.
  static std::string userid_key(std::string_view userid);

  // True when one more account may be made from the address now.
  bool signup_allowed(std::string_view address, Clock::time_point now) {
    return signup_wait(address, now) == Clock::duration::zero();
  }
  // How long until one more account may be made from the address: zero
  // when one may now, otherwise until the oldest of the hour's sign-ups
  // that fill the limit is an hour old.
  Clock::duration signup_wait(std::string_view address, Clock::time_point now);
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
  Failures* find(FailureMap& map, const std::string& key, Clock::time_point now);
  void count(FailureMap& map, const std::string& key, Clock::time_point now);
  Clock::duration penalty(int count) const;
  bool expired(Failures& f, Clock::time_point now) const;

  int failed_logons_;
  int signups_per_hour_;
  FailureMap by_userid_;  // userid_key()
  FailureMap by_address_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> signups_;
  struct TakenAnswers {
    Clock::time_point first;  // the window's start
    int count = 0;
  };
  std::unordered_map<std::string, TakenAnswers> taken_;  // by address
  // By userid_key(): the address groups it has logged on from, the latest last.
  std::unordered_map<std::string, std::deque<std::string>> known_;
};

}  // namespace host
