/*
 * Compares today's local date, as text, with the one stored in the data directory, and runs the
 * midnight routines on a difference or on request.
 */
#include "door_day.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

#include "host/runtime/runtime.h"
#include "host/util/regular_file.h"
#include "host/util/replace_file.h"
#include "text/ascii.h"

namespace obrix {
namespace {

std::string day_of(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

void daily_event(host::Runtime& rt, std::time_t now, bool asked) {
  const std::string today = day_of(now);
  const std::filesystem::path path = rt.data_dir() / kDoorDayFile;
  std::string last;
  // A missing or unreadable file counts as another day, so the event runs.
  if (!asked && host::read_regular_file(path, last, 64).ok && trim(last, " \r\n") == today) return;
  rt.console().line("the daily event runs");
  rt.run_midnight();
  // Recorded last: a process stopped during the event leaves the old day, and a later call runs it
  // again.
  if (const int error = host::replace_file(path, today + "\n", 0644); error != 0)
    rt.console().line(fmt::format("{}: cannot be written: {}", kDoorDayFile, std::strerror(error)));
}

}  // namespace obrix
