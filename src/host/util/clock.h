// The host's wall clock. Tests set it; otherwise it follows the system.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

class Clock {
 public:
  // Seconds since the epoch (time_now() gives the low 32 bits of this).
  int64_t now() const;
  // Pins the clock to a fixed value; std::nullopt follows the system again.
  void set(std::optional<int64_t> seconds) { fixed_ = seconds; }

 private:
  std::optional<int64_t> fixed_;
};

}  // namespace host
