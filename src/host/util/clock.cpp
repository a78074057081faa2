// The host's clock: the system's time, or a test's.
#include "host/util/clock.h"

#include <chrono>

namespace host {

int64_t Clock::now() const {
  if (fixed_) return *fixed_;
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace host
