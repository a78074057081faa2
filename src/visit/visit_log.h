// The daily visit log obrix.dat: one line per user and game per day.
#pragma once

#include <cstdint>

namespace obrix {

// The log's file name in the data directory; the midnight cleanup deletes it.
inline constexpr const char* kVisitLog = "obrix.dat";

// What the log says of the current user and game.
enum class Logged {
  kNo,          // no line of theirs, or no log at all (nobody has visited since midnight)
  kYes,         // their line is there: they have visited today
  kUnreadable,  // the log is there but cannot be read: nobody can tell; the
                // operator hears of it once a day, and the caller admits nobody
};
Logged visit_logged();
// Appends that line in one write. False when it could not be stored whole:
// the operator hears of it once a day, and the caller admits nobody.
bool log_visit();
// The midnight cleanup: deletes the log, and tells the operator when a log
// that is there cannot be deleted.
void clear_visit_log();

}  // namespace obrix
