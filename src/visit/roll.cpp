// The module's one draw from the host's generator.
#include "host/api.h"
#include "visit/shared.h"

namespace obrix {

// 0..n, and n only when the generator gives its largest value.
int16_t roll(int16_t n) {
  const int32_t draw = static_cast<int32_t>(host::random_word()) * static_cast<int32_t>(n);
  return static_cast<int16_t>(draw / 32767);
}

}  // namespace obrix
