/*
 * Decides whether an arriving connection gets a place, and keeps the counts behind that decision.
 * admit() checks the bounds, drops a quiet caller if that makes room, then adds an entry and hands
 * out the ticket that names it. The entry goes when the ticket is released or when its caller is
 * dropped, both through State::erase(). Whether a caller has logged on or is quiet is not stored:
 * the entry's Holder callbacks are asked at each check.
 */
#include "net/admission.h"

#include <algorithm>
#include <random>
#include <utility>

#include "host/util/address_group.h"

namespace net {

// Owned by the Admission alone; tickets hold it weakly, so one that outlives the Admission
// releases without effect.
struct Admission::State {
  struct Entry {
    std::string group;  // the address's, host::address_group()
    bool by_address = true;
    Clock::time_point since;
    Holder holder;
  };
  // By ticket number: the oldest first.
  std::map<uint64_t, Entry> entries;
  std::unordered_map<std::string, int> from;                        // counted by address group only
  std::unordered_map<std::string, Clock::time_point> barred_until;  // by address group
  // Starts at 1 because id 0 marks an empty ticket.
  uint64_t next = 1;

  // An unknown id is ignored: a dropped caller's entry is already gone when its ticket is released
  // later.
  void erase(uint64_t id) {
    const auto found = entries.find(id);
    if (found == entries.end()) return;
    if (found->second.by_address) {
      const auto count = from.find(found->second.group);
      if (count != from.end() && --count->second <= 0) from.erase(count);
    }
    entries.erase(found);
  }

  // An entry whose holder is not yet set counts as before log-on, and as quiet below.
  static bool before_logon(const Entry& entry) {
    return !entry.holder.logged_on || !entry.holder.logged_on();
  }
  static bool quiet(const Entry& entry) { return !entry.holder.quiet || entry.holder.quiet(); }
};

Admission::Ticket& Admission::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    // The source's id becomes 0, so its destructor gives nothing back and the place is counted
    // once.
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Admission::Ticket::hold(Holder holder) {
  if (auto state = state_.lock()) {
    const auto found = state->entries.find(id_);
    if (found != state->entries.end()) found->second.holder = std::move(holder);
  }
}

void Admission::Ticket::release() {
  if (id_ == 0) return;
  if (auto state = state_.lock()) state->erase(id_);
  id_ = 0;
  state_.reset();
}

Admission::Admission(AdmissionLimits limits)
    : limits_(limits),
      state_(std::make_shared<State>()),
      clock_([] { return Clock::now(); }),
      draw_([generator = std::make_shared<std::mt19937>(std::random_device{}())] {
        return std::uniform_real_distribution<double>(0.0, 100.0)(*generator);
      }) {}

Admission::~Admission() = default;

int Admission::total() const {
  return static_cast<int>(state_->entries.size());
}

int Admission::from(std::string_view address) const {
  const auto found = state_->from.find(host::address_group(address));
  return found == state_->from.end() ? 0 : found->second;
}

int Admission::before_logon() const {
  int count = 0;
  for (const auto& [id, entry] : state_->entries) count += State::before_logon(entry);
  return count;
}

// With early_start 10, pre_logon 20 and early_rate 30, 15 waiting callers give 30 + 70 * 5 / 10 =
// 65 percent. The two returns before the division leave only start <= waiting < full, so the
// divisor is never zero.
double Admission::early_chance(int waiting) const {
  const int full = limits_.pre_logon;
  if (full <= 0 || limits_.early_start <= 0) return 0.0;
  const int start = std::min(limits_.early_start, full);
  if (waiting < start) return 0.0;
  if (waiting >= full) return 100.0;
  const double rate = std::clamp(limits_.early_rate, 0, 100);
  return rate + (100.0 - rate) * (waiting - start) / (full - start);
}

bool Admission::barred(const std::string& group, Clock::time_point now) {
  const auto found = state_->barred_until.find(group);
  if (found == state_->barred_until.end()) return false;
  if (found->second > now) return true;
  state_->barred_until.erase(found);
  return false;
}

void Admission::bar(const std::string& group, Clock::time_point until) {
  // Beyond this many, the bars that are over are swept before one more.
  constexpr std::size_t kSweepAbove = 4096;
  auto& bars = state_->barred_until;
  if (bars.size() > kSweepAbove && bars.find(group) == bars.end()) {
    const Clock::time_point now = clock_();
    for (auto it = bars.begin(); it != bars.end();)
      it = it->second <= now ? bars.erase(it) : std::next(it);
  }
  Clock::time_point& at = bars[group];
  // The later end wins: a bar with 15 seconds to run is not shortened by a retry bar of 0.9
  // seconds.
  at = std::max(at, until);
}

// Drops at most one caller, the oldest that qualifies: from the given group, or with null from the
// busiest one. Returns false when nobody qualifies.
bool Admission::drop_quiet_before_logon(const std::string* group) {
  const Clock::time_point now = clock_();
  const Clock::time_point quiet_before = now - limits_.quiet_grace;
  const auto droppable = [quiet_before](const State::Entry& entry) {
    return entry.since <= quiet_before && State::before_logon(entry) && State::quiet(entry);
  };
  std::string busiest;
  if (group == nullptr) {
    // The address that holds the most of them gives one up: a flood from a
    // few addresses does not push out a caller from another.
    std::unordered_map<std::string, int> counts;
    int most = 0;
    for (const auto& [id, entry] : state_->entries) {
      if (!droppable(entry) || !entry.by_address) continue;
      const int n = ++counts[entry.group];
      if (n > most) {
        most = n;
        busiest = entry.group;
      }
    }
    // When no group has two such callers, the filter stays null and the oldest of all goes,
    // including one not counted by address.
    if (most > 1) group = &busiest;
  }
  for (auto& [id, entry] : state_->entries) {
    if (!droppable(entry) || (group != nullptr && (!entry.by_address || entry.group != *group)))
      continue;
    // Out of the counts first: the connection closes its socket now, but
    // may be destroyed only later.
    Holder holder = std::move(entry.holder);
    // The bar comes before the erase, which destroys the entry and its group text. The holder was
    // moved out so that drop can still be called.
    if (entry.by_address) bar(entry.group, now + limits_.quiet_grace);
    state_->erase(id);
    if (holder.drop) holder.drop();
    return true;
  }
  return false;
}

Admission::Verdict Admission::admit(std::string_view address, bool by_address) {
  Verdict verdict;
  const std::string group = host::address_group(address);
  const auto held = state_->from.find(group);
  if (by_address && limits_.per_address > 0 && held != state_->from.end() &&
      held->second >= limits_.per_address) {
    verdict.refusal = Refusal::from_address;
    return verdict;
  }
  const Clock::time_point now = clock_();
  // Read once, up front: a drop for the per-address bound bars this same group, yet the bound on
  // all callers below may still make room for this arrival.
  const bool may_make_room = !by_address || !barred(group, now);
  const auto refuse_before_logon = [&] {
    if (by_address) bar(group, now + kRetryBar);
    verdict.refusal = Refusal::before_logon;
    return std::move(verdict);
  };
  if (by_address && limits_.pre_logon_per_address > 0) {
    int mine = 0;
    for (const auto& [id, entry] : state_->entries) {
      mine += entry.by_address && entry.group == group && State::before_logon(entry);
    }
    if (mine >= limits_.pre_logon_per_address) {
      if (!may_make_room || !drop_quiet_before_logon(&group)) return refuse_before_logon();
      ++verdict.dropped;
    }
  }
  if (limits_.pre_logon > 0) {
    // Counted after any drop above, so a place freed there already shows.
    const int waiting = before_logon();
    if (waiting >= limits_.pre_logon) {
      if (!may_make_room || !drop_quiet_before_logon(nullptr)) return refuse_before_logon();
      ++verdict.dropped;
    } else if (const double chance = early_chance(waiting); chance > 0.0 && draw_() < chance) {
      // A chance of 65 refuses draws below 65. This refusal bars the group too, like the others
      // before log-on.
      return refuse_before_logon();
    }
  }
  if (limits_.total > 0 && total() >= limits_.total) {
    verdict.refusal = Refusal::in_all;
    return verdict;
  }
  const uint64_t id = state_->next++;
  // The empty holder is filled in by Ticket::hold(); until then the entry can be dropped once
  // quiet_grace has passed, with no callback to close anything.
  state_->entries.emplace(id, State::Entry{group, by_address, now, {}});
  if (by_address) ++state_->from[group];
  verdict.ticket = Ticket(state_, id);
  return verdict;
}

}  // namespace net
