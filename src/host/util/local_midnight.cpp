// When the next local midnight comes, worked out anew each day.
#include "host/util/local_midnight.h"

namespace host {

std::time_t next_local_midnight(std::time_t after) {
  std::tm day{};
  if (localtime_r(&after, &day) == nullptr) return after + 24 * 60 * 60;
  day.tm_mday += 1;  // mktime carries it into the next month or year
  day.tm_hour = 0;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_isdst = -1;  // let the rules say whether that day keeps summer time
  const std::time_t next = std::mktime(&day);
  return next > after ? next : after + 24 * 60 * 60;
}

}  // namespace host
