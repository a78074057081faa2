// Which accepted connections the host keeps, counted at accept before any
// front end has seen a byte: every connection of every kind (telnet, a web
// request before its upgrade, a web session, SSH before and after its
// authentication) holds one ticket from its accept until its socket closes.
// Addresses are counted by their group (host/util/address_group.h: an IPv6
// address by its /64).
//
// - per address: at most `per_address` connections from one remote address
//   (a trusted proxy's own are not counted by address; the player's address
//   behind it is counted when a channel opens);
// - in all: at most `total`;
// - before log-on: at most `pre_logon` connections that have not logged on,
//   and `pre_logon_per_address` from one address. A caller who has begun to
//   log on (typed at the prompt, or got past SSH's key exchange) is never
//   dropped for a newcomer: past either bound, a newcomer may only take the
//   place of a caller who has said nothing for `quiet_grace` (the oldest of
//   the address that holds the most of them, or of its own address for the
//   per-address bound), and is refused when there is none. An address
//   makes no room while it is barred: for quiet_grace after one of its
//   callers was dropped so, and for kRetryBar after each refusal (an
//   arrival while barred bars it again), so that callers who hammer the
//   host, or call again the moment they are dropped, take no one's place,
//   and those who try again after a second, as the web page does, may. From
//   `early_start` callers before log-on on, a newcomer is refused with a
//   chance that grows from `early_rate` percent to all at `pre_logon`, so
//   that a crowd is turned away a few at a time before the queue is full.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace net {

struct AdmissionLimits {
  int per_address = 8;            // 0: no limit
  int total = 0;                  // 0: no limit
  int pre_logon = 0;              // 0: no limit
  int pre_logon_per_address = 0;  // 0: no limit
  // A caller before log-on who has said nothing for this long may make room.
  std::chrono::milliseconds quiet_grace{20000};
  // Random refusals before log-on from this many callers on (0: none), the
  // first with this chance in percent.
  int early_start = 0;
  int early_rate = 30;
};

class Admission {
  struct State;

 public:
  // Asked by the admission about the connection that holds a ticket.
  struct Holder {
    std::function<bool()> logged_on;  // past log-on: never dropped
    std::function<void()> drop;       // closes the connection at once
    // True while the caller has said nothing (none given: nothing is heard
    // before the connection is handed on, as a web request's is).
    std::function<bool()> quiet;
  };

  // A connection's place in the counts, given back when it is released or
  // destroyed. Moves from a web request to the session it becomes.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept { *this = std::move(other); }
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { release(); }
    explicit operator bool() const { return id_ != 0; }
    // What the admission asks and tells the connection from now on.
    void hold(Holder holder);
    void release();

   private:
    friend class Admission;
    Ticket(std::weak_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<State> state_;
    uint64_t id_ = 0;
  };

  // before_logon: too many callers are logging on now (past a bound, or
  // turned away early); the caller is told to try again in a moment.
  enum class Refusal { none, from_address, in_all, before_logon };
  struct Verdict {
    Refusal refusal = Refusal::none;
    Ticket ticket;    // held only when admitted
    int dropped = 0;  // quiet connections before log-on dropped to make room
  };
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRetryBar = std::chrono::milliseconds(900);

  explicit Admission(AdmissionLimits limits);
  // For tests: the clock that quiet_grace is measured by, and the draw of
  // the early refusals (a number in [0, 100)).
  void set_clock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }
  void set_draw(std::function<double()> draw) { draw_ = std::move(draw); }
  ~Admission();
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // A connection from `address` arrives. `by_address`: whether it counts
  // under the per-address bounds (false for a trusted proxy).
  Verdict admit(std::string_view address, bool by_address = true);

  const AdmissionLimits& limits() const { return limits_; }
  void set_limits(AdmissionLimits limits) { limits_ = limits; }
  int total() const;
  int from(std::string_view address) const;  // by the address's group
  int before_logon() const;
  // The chance in percent that a newcomer is refused with `waiting` callers
  // before log-on: 0 below early_start, early_rate at it, growing evenly to
  // 100 at pre_logon.
  double early_chance(int waiting) const;

 private:
  bool drop_quiet_before_logon(const std::string* group);
  bool barred(const std::string& group, Clock::time_point now);
  void bar(const std::string& group, Clock::time_point until);

  AdmissionLimits limits_;
  std::shared_ptr<State> state_;
  std::function<Clock::time_point()> clock_;
  std::function<double()> draw_;
};

}  // namespace net
