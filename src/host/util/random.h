// The host's random source behind seed_random/random_word. Tests queue the
// values that random_word returns next.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>

namespace host {

class RandomSource {
 public:
  // Draws this source's own unpredictable value (from the system's
  // generator), which seed() mixes into every seed it is given.
  RandomSource();

  // What seed_random sets: the seed mixed with this source's unpredictable
  // value. A module seeds once from the clock, and every `play` and door
  // call is a process of its own: without the mix, callers who start within
  // the same second or two would draw the same outcomes.
  void seed(uint16_t seed);
  // The generator started at exactly this state, unmixed: a repeatable
  // sequence, for a replay that must draw the same each time.
  void seed_exactly(uint32_t state);
  // 0..32767: the next queued value if any, else the generator's.
  int16_t next();
  // Values (0..32767) that next() returns before the generator's, in order.
  void queue(std::initializer_list<int16_t> values);
  void queue_value(int16_t value);
  std::size_t queued() const { return queued_.size(); }
  // The seed seed() was last given, as given.
  uint16_t last_seed() const { return last_seed_; }

 private:
  uint32_t mix_;
  uint32_t state_ = 1;
  uint16_t last_seed_ = 0;
  std::deque<int16_t> queued_;
};

}  // namespace host
