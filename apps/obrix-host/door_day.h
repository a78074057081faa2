// The daily event of a door's data directory. No door runs for days the
// way `serve` does, so the day of the last run is kept in the data
// directory (door.day, one line "YYYY-MM-DD" of local time) and the event
// runs when a door finds that day gone: as it starts, and at local midnight
// while its caller plays.
#pragma once

#include <ctime>

namespace host {
class Runtime;
}

namespace obrix {

inline constexpr const char* kDoorDayFile = "door.day";

// Runs every module's midnight routine when door.day names another day
// than `now`'s (or is missing), or at once when `asked` (SIGUSR1), and then
// records the day. A door.day that cannot be written is reported on the
// console; the event has run all the same.
void daily_event(host::Runtime& rt, std::time_t now, bool asked = false);

}  // namespace obrix
