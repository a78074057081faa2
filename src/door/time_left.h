// The time a board gives its caller: warnings as it runs short, at 5, 2
// and 1 minutes left, and the end. A pure clock-free reckoning, told the
// time by its caller.
#pragma once

#include <chrono>
#include <optional>

namespace door {

class TimeLeft {
 public:
  using Clock = std::chrono::steady_clock;

  // `minutes` from `start` (0: none at all).
  TimeLeft(int minutes, Clock::time_point start);

  // The whole minutes left (rounded up) when a warning is due now, each
  // warning once: when the time falls to 5, 2 or 1 minutes. Where several
  // are due at once (a caller who came with 1 minute) only one is given.
  std::optional<int> warning(Clock::time_point now);
  // True once the time is up.
  bool over(Clock::time_point now) const { return now >= end_; }

 private:
  Clock::time_point end_;
  int warned_ = 0;  // the last mark warned of (0: none yet)
};

}  // namespace door
