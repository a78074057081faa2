// midnight.stamp in the data directory: the local day ("2025-03-01") whose
// daily event ran last, so that door processes, which share the event, run
// it once a day between them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/util/result.h"

namespace host {

// The local day of a time as "YYYY-MM-DD".
std::string local_day(int64_t seconds);

// The day the stamp names; an error when the stamp cannot be read or holds
// no day. No stamp is std::nullopt, a value: a first start has none.
Result<std::optional<std::string>> read_day_stamp(const std::filesystem::path& data_dir);

// Writes the stamp whole (a temporary file renamed into place): 0, or the
// errno value of the step that failed.
int write_day_stamp(const std::filesystem::path& data_dir, std::string_view day);

// What the stamp says of the daily event on `today`, by the one rule every
// way of running the host (serve, play, door) follows at its start and at
// each midnight it shares with other doors.
enum class DayDue {
  kFirst,   // no stamp (or none that names a day): today is written, nothing runs
  kRan,     // the stamp names today: the event has run
  kMissed,  // an earlier day: the event missed since then runs now
  kFuture,  // a later day, which cannot be right: the event runs now, today is written
};
DayDue day_due(const std::optional<std::string>& last, std::string_view today);

}  // namespace host
