// The operator console: lines to standard output, and the recent lines kept.
#include "host/util/console.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace host {
// Prints time-stamped lines to standard output and keeps recent ones in memory as given. Control
// bytes are escaped only in the printed copy, so byte 7 shows as \x07.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}


void Console::line(std::string_view text) {
  // Trimming waits until twice kRecentLines are held, then keeps the newest kRecentLines, so most
  // calls erase nothing. A console that does not print is not trimmed here.
  if (print_ && lines_.size() >= 2 * kRecentLines) {
    lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(kRecentLines));
  }
  lines_.emplace_back(text);
  if (!print_) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  const std::string shown = printable(text);
  std::printf("[%s] %s\n", stamp, shown.c_str());
  std::fflush(stdout);
}

void Console::report_once(std::string_view text) {
  if (!reported_.emplace(text).second) return;
  // The oldest problem leaves this list but stays in reported_, so its repeat is still ignored.
  if (problems_.size() == kRecentProblems) problems_.erase(problems_.begin());
  problems_.emplace_back(text);
  line(text);
}

}  // namespace host
