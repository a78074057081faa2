// Random numbers for modules, and the queue a test fills.
#include "host/util/random.h"

#include <sodium.h>

#include <algorithm>
#include <random>

namespace host {
namespace {

uint32_t unpredictable() {
  static const bool ready = sodium_init() >= 0;  // thread-safe, once
  if (ready) return randombytes_random();
  std::random_device device;
  return device();
}

}  // namespace

RandomSource::RandomSource() : mix_(unpredictable()), state_(mix_) {}

// A linear congruential generator with the constants of the classic C
// library rand(); the top 15 bits of its state are the draw. Its whole
// 32-bit state comes from the mix, so a seed of 16 bits read off the clock
// no longer tells which sequence follows.
void RandomSource::seed(uint16_t seed) {
  last_seed_ = seed;
  state_ = mix_ ^ (static_cast<uint32_t>(seed) * 0x9E3779B9u);
}

void RandomSource::seed_exactly(uint32_t state) {
  state_ = state;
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
