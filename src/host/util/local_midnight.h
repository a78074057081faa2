// When the host's daily event is due.
#pragma once

#include <ctime>

namespace host {

// The first local midnight (00:00:00) after `after`, found anew each time
// through the time zone rules, so a day of 23 or 25 hours still ends at
// midnight. Falls back to 24 hours later if the local time cannot be made.
std::time_t next_local_midnight(std::time_t after);

}  // namespace host
