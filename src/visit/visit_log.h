// The daily visit log obrix.dat: one line per user and game per day.
#pragma once

#include <cstdint>

namespace obrix {

// The log's file name in the data directory; the midnight cleanup deletes it.
inline constexpr const char* kVisitLog = "obrix.dat";

// 1 when the log holds the line of the current user and game, else 0.
int16_t visit_logged();
// Appends that line.
void log_visit();

}  // namespace obrix
