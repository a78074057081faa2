// The loop's clock: what idle log-off, its warning and a door caller's
// time left are measured by. It follows the steady clock, or runs `speed`
// times as fast when a test asks for that (the hidden `--test-clock-speed`
// of serve, play and door, which the end-to-end tests of idle and time
// left give), so that a minute of a caller's time passes in a second. No
// setting of host.toml or of a board reaches it.
#pragma once

#include <chrono>

namespace net {

class LoopClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // speed 1: the steady clock itself.
  explicit LoopClock(int speed = 1)
      : speed_(speed < 1 ? 1 : speed), start_(std::chrono::steady_clock::now()) {}

  time_point now() const {
    const auto real = std::chrono::steady_clock::now();
    if (speed_ == 1) return real;
    return start_ + (real - start_) * speed_;
  }
  int speed() const { return speed_; }

 private:
  int speed_;
  time_point start_;
};

}  // namespace net
