// Raising and lowering record fields at the limits of their width: a value
// that would leave the field's range stays at the nearest end of it.
#pragma once

#include <cstdint>
#include <limits>

namespace obrix {

template <class T>
constexpr T saturate(long long wide) {
  if (wide > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  if (wide < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  return static_cast<T>(wide);
}

// value + delta, kept within T's range.
template <class T>
constexpr T add_saturated(T value, long long delta) {
  return saturate<T>(static_cast<long long>(value) + delta);
}

}  // namespace obrix
