// Which accepted connections the host keeps, counted at accept before any
// front end has seen a byte: every connection of every kind (telnet, a web
// request before its upgrade, a web session, SSH before and after its
// authentication) holds one ticket from its accept until its socket closes.
//
// - per address: at most `per_address` connections from one remote address
//   (a trusted proxy's own are not counted by address; the player's address
//   behind it is counted when a channel opens);
// - in all: at most `total`;
// - before log-on: at most `pre_logon` connections that have not logged on,
//   and `pre_logon_per_address` from one address. A newcomer past either
//   bound makes room by dropping the oldest connection that has not logged
//   on, from its own address for the per-address bound and from the address
//   that holds the most of them for the bound in all (any address's when
//   none holds more than one); never a player who has.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace net {

struct AdmissionLimits {
  int per_address = 8;             // 0: no limit
  int total = 0;                   // 0: no limit
  int pre_logon = 0;               // 0: no limit
  int pre_logon_per_address = 0;   // 0: no limit
};

class Admission {
  struct State;

 public:
  // Asked by the admission about the connection that holds a ticket.
  struct Holder {
    std::function<bool()> logged_on;  // past log-on: never dropped
    std::function<void()> drop;       // closes the connection at once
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

  enum class Refusal { none, from_address, in_all };
  struct Verdict {
    Refusal refusal = Refusal::none;
    Ticket ticket;  // held only when admitted
    int dropped = 0;  // connections before log-on dropped to make room
  };

  explicit Admission(AdmissionLimits limits);
  ~Admission();
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // A connection from `address` arrives. `by_address`: whether it counts
  // under the per-address bounds (false for a trusted proxy).
  Verdict admit(std::string_view address, bool by_address = true);

  const AdmissionLimits& limits() const { return limits_; }
  void set_limits(AdmissionLimits limits) { limits_ = limits; }
  int total() const;
  int from(std::string_view address) const;
  int before_logon() const;

 private:
  bool drop_oldest_before_logon(const std::string* address);

  AdmissionLimits limits_;
  std::shared_ptr<State> state_;
};

}  // namespace net
