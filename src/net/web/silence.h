// When a session's browser has been silent too long. A browser that has
// sent nothing for half the limit is pinged (a page answers by itself);
// one still silent when all of it has passed is gone. The session asks
// when its own timer fires, and sets that timer to the time given back:
// what the browser sends only moves the time it was last heard from, so
// a key costs no timer of its own.
#pragma once

#include <chrono>

namespace net::web {

class Silence {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Step { wait, ping, close };
  struct Check {
    Step step;
    Clock::time_point next;  // when to ask again (after wait or ping)
  };

  explicit Silence(Clock::duration limit) : limit_(limit) {}

  // heard: when the browser was last heard from. A browser pinged late
  // (the loop was held up) still has half the limit to answer.
  Check check(Clock::time_point heard, Clock::time_point now) {
    if (pinged_ && heard != pinged_for_) pinged_ = false;  // it spoke since
    if (pinged_) {
      if (now >= pinged_at_ + limit_ / 2) return {Step::close, now};
      return {Step::wait, pinged_at_ + limit_ / 2};
    }
    if (now >= heard + limit_ / 2) {
      pinged_ = true;
      pinged_for_ = heard;
      pinged_at_ = now;
      return {Step::ping, now + limit_ / 2};
    }
    return {Step::wait, heard + limit_ / 2};
  }

  // The first time to ask, for a browser heard from at `heard`.
  Clock::time_point first(Clock::time_point heard) const { return heard + limit_ / 2; }

 private:
  Clock::duration limit_;
  bool pinged_ = false;
  Clock::time_point pinged_for_{};  // the silence the ping was for
  Clock::time_point pinged_at_{};
};

}  // namespace net::web
