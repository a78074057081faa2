// How wide a loaded message's lines are on a player's terminal.
#pragma once

#include <cstddef>
#include <string>

#include "host/util/result.h"

namespace check {

inline constexpr std::size_t kMaxColumns = 79;   // the 80th column would wrap on many terminals
inline constexpr std::size_t kWidestText = 20;   // a player's name; gear and class names are shorter
inline constexpr std::size_t kWidestNumber = 6;  // -32768

// The widest form of one line of a loaded message (colour codes already
// translated): ANSI CSI sequences take no columns, a conversion as many as
// its widest value (a text `widest_text`, or its width field, if larger),
// "%%" one. Returns the columns, or why a character would not show as one
// column.
host::Result<std::size_t> widest_columns(const std::string& line,
                                         std::size_t widest_text = kWidestText);

}  // namespace check
