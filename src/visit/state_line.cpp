/*
 * Trims the outer spaces, then builds the number digit by digit, stopping at the first misfit.
 */
#include "visit/state_line.h"

namespace obrix {

std::optional<int16_t> state_line_number(std::string_view line) {
  while (line.starts_with(' ')) line.remove_prefix(1);
  while (line.ends_with(' ')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  int32_t value = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value peaks at 32767 * 10 + 9 and cannot overflow int32_t.
    if (value > INT16_MAX) return std::nullopt;
  }
  return static_cast<int16_t>(value);
}

}  // namespace obrix
