// The host's random source behind seed_random/random_word. Tests queue the
// values that random_word returns next.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>

namespace host {

class RandomSource {
 public:
  void seed(uint16_t seed);
  // 0..32767: the next queued value if any, else the generator's.
  int16_t next();
  // Values (0..32767) that next() returns before the generator's, in order.
  void queue(std::initializer_list<int16_t> values);
  void queue_value(int16_t value);
  std::size_t queued() const { return queued_.size(); }
  uint16_t last_seed() const { return last_seed_; }

 private:
  uint32_t state_ = 1;
  uint16_t last_seed_ = 0;
  std::deque<int16_t> queued_;
};

}  // namespace host
