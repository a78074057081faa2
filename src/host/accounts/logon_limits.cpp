// Failed log-ons and sign-ups counted across connections.
#include "host/accounts/logon_limits.h"

#include <algorithm>

#include "host/util/address_group.h"
#include "text/ascii.h"

namespace host {

namespace {

// Beyond this many keys, forget_old runs on every new one: a flood of
// made-up user-ids cannot grow the tables for long.
constexpr std::size_t kSweepAbove = 4096;

// Times are appended as they happen, so the front is the oldest and the loop can stop at the first
// one still inside. A time exactly at `from` goes too.
void drop_before(std::deque<LogonLimits::Clock::time_point>& times,
                 LogonLimits::Clock::time_point from) {
  while (!times.empty() && times.front() <= from) times.pop_front();
}

}  // namespace

// Cutting at 64 characters bounds the size of a key made from typed text; longer user-ids that
// agree up to there share one count.
std::string LogonLimits::userid_key(std::string_view userid) {
  return obrix::folded(userid.substr(0, 64));
}

// With a limit of 5, failure 5 earns 30 s, failure 6 earns 60 s, failure 9 earns 480 s, and
// failure 10 would earn 960 s but is capped at 900 s. Bounding the doublings also keeps the shift
// in range however high the count climbs.
LogonLimits::Clock::duration LogonLimits::penalty(int count) const {
  if (failed_logons_ <= 0 || count < failed_logons_) return Clock::duration::zero();
  const int doublings = std::min(count - failed_logons_, 8);  // 30 s * 2^5 is past the cap already
  return std::min<Clock::duration>(kFirstWait * (1 << doublings), kLongestWait);
}

// An entry is in one of two states: below the limit it lives by its `recent` times, which are
// pruned here, and from the limit on by `count` and `last`. A newly made entry has neither and so
// counts as expired.
bool LogonLimits::expired(Failures& f, Clock::time_point now) const {
  if (f.count > 0) return now >= f.last + penalty(f.count) + kWindow;
  drop_before(f.recent, now - kWindow);
  return f.recent.empty();
}

// The pointer is good only until the entry is erased, which a later find() or forget_old() may do.
LogonLimits::Failures* LogonLimits::find(FailureMap& map, const std::string& key,
                                         Clock::time_point now) {
  const auto it = map.find(key);
  if (it == map.end()) return nullptr;
  if (expired(it->second, now)) {
    map.erase(it);
    return nullptr;
  }
  return &it->second;
}

LogonLimits::Clock::duration LogonLimits::wait_of(FailureMap& map, const std::string& key,
                                                  Clock::time_point now) {
  const Failures* f = find(map, key, now);
  // This is the whole penalty, not what remains since the last failure, so asking again later for
  // the same attempt gives the full wait again.
  return f != nullptr ? penalty(f->count) : Clock::duration::zero();
}

void LogonLimits::count(FailureMap& map, const std::string& key, Clock::time_point now) {
  // The sweep must come before `map[key]`: a new entry is still empty, so forget_old() would erase
  // it and leave `f` dangling.
  if (map.size() > kSweepAbove && map.find(key) == map.end()) forget_old(now);
  Failures& f = map[key];
  if (expired(f, now)) f = Failures{};
  f.last = now;
  if (f.count > 0) {
    ++f.count;
    return;
  }
  f.recent.push_back(now);
  // With a limit of 5, the fifth failure inside the window sets `count` to 5; from then on
  // failures only add to `count`, and the times are no longer needed.
  if (static_cast<int>(f.recent.size()) >= failed_logons_) {
    f.count = static_cast<int>(f.recent.size());
    f.recent.clear();
  }
}

LogonLimits::Clock::duration LogonLimits::wait(std::string_view userid, std::string_view address,
                                               Clock::time_point now) {
  if (failed_logons_ <= 0) return Clock::duration::zero();
  const auto from_address = wait_of(by_address_, address_group(address), now);
  if (known_from(userid, address)) return from_address;
  return std::max(from_address, userid_wait(userid, now));
}

LogonLimits::Clock::duration LogonLimits::userid_wait(std::string_view userid,
                                                      Clock::time_point now) {
  if (failed_logons_ <= 0) return Clock::duration::zero();
  const Failures* f = find(by_userid_, userid_key(userid), now);
  // `last` is set below the limit too, so without the test on `count` a single failure would
  // already space the checks.
  if (f == nullptr || f->count == 0) return Clock::duration::zero();  // below the limit
  return std::max<Clock::duration>(f->last + kUseridSpacing - now, Clock::duration::zero());
}

int LogonLimits::standing(std::string_view address, Clock::time_point now) {
  const Failures* f = find(by_address_, address_group(address), now);
  if (f == nullptr) return 0;
  // find() has just pruned `recent`, so its size covers only failures within the window.
  return f->count > 0 ? f->count : static_cast<int>(f->recent.size());
}

void LogonLimits::failed(std::string_view userid, std::string_view address, Clock::time_point now) {
  if (failed_logons_ <= 0) return;
  count(by_userid_, userid_key(userid), now);
  count(by_address_, address_group(address), now);
}

void LogonLimits::succeeded(std::string_view userid, std::string_view address) {
  const std::string key = userid_key(userid);
  by_userid_.erase(key);
  // Only log-ons add to these, so they grow no faster than the accounts.
  auto& known = known_[key];
  const std::string group = address_group(address);
  const auto found = std::find(known.begin(), known.end(), group);
  // Moving a group already listed to the back keeps the order by latest log-on, so the one dropped
  // when the list is full is the one unused longest.
  if (found != known.end()) known.erase(found);
  known.push_back(group);
  if (known.size() > kKnownPerUserid) known.pop_front();
}

bool LogonLimits::known_from(std::string_view userid, std::string_view address) const {
  const auto found = known_.find(userid_key(userid));
  if (found == known_.end()) return false;
  const std::string group = address_group(address);
  return std::find(found->second.begin(), found->second.end(), group) != found->second.end();
}

LogonLimits::Clock::duration LogonLimits::signup_wait(std::string_view address,
                                                      Clock::time_point now) {
  if (signups_per_hour_ <= 0) return Clock::duration::zero();
  const auto it = signups_.find(address_group(address));
  if (it == signups_.end()) return Clock::duration::zero();
  std::deque<Clock::time_point>& times = it->second;
  drop_before(times, now - kSignupPeriod);
  const auto made = static_cast<int>(times.size());
  if (made < signups_per_hour_) return Clock::duration::zero();
  // With a limit of 3 and sign-ups 50, 30 and 10 minutes ago, index 0 is the one 50 minutes old,
  // and the wait is 10 minutes. The index moves up if more than the limit were recorded, since
  // signed_up() doesn't check it.
  return times[static_cast<std::size_t>(made - signups_per_hour_)] + kSignupPeriod - now;
}

void LogonLimits::signed_up(std::string_view address, Clock::time_point now) {
  if (signups_per_hour_ <= 0) return;
  if (signups_.size() > kSweepAbove) forget_old(now);
  auto& times = signups_[address_group(address)];
  drop_before(times, now - kSignupPeriod);
  times.push_back(now);
}

LogonLimits::Clock::duration LogonLimits::taken_wait(int count, int free) {
  if (count <= free) return Clock::duration::zero();
  // With 10 free, answer 11 waits 1 s, answer 12 waits 2 s, and answer 16 would wait 32 s but is
  // capped at 30 s.
  const int doublings = std::min(count - free - 1, 5);  // 1 s * 2^5 is past the cap already
  return std::min<Clock::duration>(kTakenFirstWait * (1 << doublings), kTakenLongest);
}

LogonLimits::Taken LogonLimits::taken_answer(std::string_view address, Clock::time_point now) {
  const std::string group = address_group(address);
  if (taken_.size() > kSweepAbove && taken_.find(group) == taken_.end()) forget_old(now);
  TakenAnswers& answers = taken_[group];
  // The window is fixed from its first answer and does not slide: ten minutes after that one, the
  // count starts over however recent the last answer was.
  if (answers.count == 0 || now - answers.first >= kWindow) answers = TakenAnswers{now, 0};
  ++answers.count;
  return Taken{taken_wait(answers.count, kTakenFree), answers.count};
}

// `known_` is left alone, because dropping a group there would put a user-id's usual address back
// under the spacing.
void LogonLimits::forget_old(Clock::time_point now) {
  for (FailureMap* map : {&by_userid_, &by_address_}) {
    for (auto it = map->begin(); it != map->end();) {
      it = expired(it->second, now) ? map->erase(it) : std::next(it);
    }
  }
  for (auto it = signups_.begin(); it != signups_.end();) {
    drop_before(it->second, now - kSignupPeriod);
    it = it->second.empty() ? signups_.erase(it) : std::next(it);
  }
  for (auto it = taken_.begin(); it != taken_.end();) {
    it = now - it->second.first >= kWindow ? taken_.erase(it) : std::next(it);
  }
}

}  // namespace host
