// Random numbers for modules, and the queue a test fills.
#include "host/util/random.h"

#include <algorithm>

namespace host {

// A linear congruential generator with the constants of the classic C
// library rand(); the top 15 bits of its state are the draw. Deterministic
// for a given seed, which is all a game needs and what tests rely on.
void RandomSource::seed(uint16_t seed) {
  last_seed_ = seed;
  state_ = seed;
}

int16_t RandomSource::next() {
  if (!queued_.empty()) {
    const int16_t value = queued_.front();
    queued_.pop_front();
    return std::max<int16_t>(value, 0);
  }
  state_ = state_ * 1103515245u + 12345u;
  return static_cast<int16_t>((state_ >> 16) & 0x7FFF);
}

void RandomSource::queue(std::initializer_list<int16_t> values) {
  for (const int16_t value : values) queue_value(value);
}

void RandomSource::queue_value(int16_t value) {
  queued_.push_back(value);
}

}  // namespace host
