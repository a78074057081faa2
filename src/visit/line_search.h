// Finding one whole line in a text file that is read in large blocks: the
// visit log is read whole at every arrival, and a day's log may be long.
#pragma once

#include <string_view>

#include "host/api.h"

namespace obrix {

// Whether the file, opened as text and read from its position to its end,
// holds a line that is exactly `line`. `line` ends with its line feed, is at
// most 79 characters long and holds no other line feed and no zero byte:
// what read_line() would read whole and compare. Reading stops at the
// first match, at the end or at a read error (what was read before it
// counts).
bool has_line(host::File file, std::string_view line);

}  // namespace obrix
