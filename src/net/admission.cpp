/*
 * Keeps an entry for each ticket in a State that tickets share weakly, so a ticket may outlive its
 * Admission. admit() tests the address's bound, makes room among those before log-on, tests the
 * total, and only then adds the entry and its count. Releasing the ticket, or being dropped, takes
 * the entry out of both maps.
 */
#include "net/admission.h"

#include <utility>

namespace net {

struct Admission::State {
  struct Entry {
    std::string address;
    bool by_address = true;
    Holder holder;
  };
  // By ticket number: the oldest first.
  std::map<uint64_t, Entry> entries;
  std::unordered_map<std::string, int> from;  // counted by address only
  // Starts at 1, because id 0 marks a ticket that holds nothing.
  uint64_t next = 1;

  // An unknown id does nothing: a dropped connection's entry is gone before its own ticket is
  // released.
  void erase(uint64_t id) {
    const auto found = entries.find(id);
    if (found == entries.end()) return;
    if (found->second.by_address) {
      const auto count = from.find(found->second.address);
      if (count != from.end() && --count->second <= 0) from.erase(count);
    }
    entries.erase(found);
  }

  // An entry whose holder is not set yet counts as before log-on.
  static bool before_logon(const Entry& entry) { return !entry.holder.logged_on || !entry.holder.logged_on(); }
};

Admission::Ticket& Admission::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    // Leaves the other at 0, so that its destructor gives nothing back.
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

Admission::Admission(AdmissionLimits limits) : limits_(limits), state_(std::make_shared<State>()) {}

Admission::~Admission() = default;

int Admission::total() const { return static_cast<int>(state_->entries.size()); }

int Admission::from(std::string_view address) const {
  const auto found = state_->from.find(std::string(address));
  return found == state_->from.end() ? 0 : found->second;
}

int Admission::before_logon() const {
  int count = 0;
  for (const auto& [id, entry] : state_->entries) count += State::before_logon(entry);
  return count;
}

bool Admission::drop_oldest_before_logon(const std::string* address) {
  std::string busiest;
  if (address == nullptr) {
    // The address that holds the most of them gives one up: a flood from a
    // few addresses does not push out a caller from another.
    std::unordered_map<std::string, int> counts;
    int most = 0;
    for (const auto& [id, entry] : state_->entries) {
      if (!State::before_logon(entry) || !entry.by_address) continue;
      const int n = ++counts[entry.address];
      // Strictly more, so in a tie the address that reached the count first in ticket order is
      // taken: for A, B, B, A it is B.
      if (n > most) {
        most = n;
        busiest = entry.address;
      }
    }
    if (most > 1) address = &busiest;
  }
  for (auto& [id, entry] : state_->entries) {
    if (!State::before_logon(entry) || (address != nullptr && (!entry.by_address || entry.address != *address))) {
      continue;
    }
    // Out of the counts first: the connection closes its socket now, but
    // may be destroyed only later.
    Holder holder = std::move(entry.holder);
    state_->erase(id);
    if (holder.drop) holder.drop();
    // Leaves the loop at once, since the erase has invalidated its iterator.
    return true;
  }
  return false;
}

Admission::Verdict Admission::admit(std::string_view address_view, bool by_address) {
  Verdict verdict;
  const std::string address(address_view);
  if (by_address && limits_.per_address > 0 && from(address) >= limits_.per_address) {
    verdict.refusal = Refusal::from_address;
    return verdict;
  }
  if (by_address && limits_.pre_logon_per_address > 0) {
    int mine = 0;
    for (const auto& [id, entry] : state_->entries) {
      mine += entry.by_address && entry.address == address && State::before_logon(entry);
    }
    if (mine >= limits_.pre_logon_per_address && drop_oldest_before_logon(&address)) ++verdict.dropped;
  }
  // Counted afresh, so that a drop just made for the address's own bound also makes room here.
  if (limits_.pre_logon > 0 && before_logon() >= limits_.pre_logon && drop_oldest_before_logon(nullptr)) {
    ++verdict.dropped;
  }
  // Last, because a connection dropped above has already left the total and the newcomer may take
  // its place.
  if (limits_.total > 0 && total() >= limits_.total) {
    verdict.refusal = Refusal::in_all;
    return verdict;
  }
  const uint64_t id = state_->next++;
  state_->entries.emplace(id, State::Entry{address, by_address, {}});
  if (by_address) ++state_->from[address];
  verdict.ticket = Ticket(state_, id);
  return verdict;
}

}  // namespace net
