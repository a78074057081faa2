// Console lines that callers from outside can cause (connections, refusals,
// failed log-ons), limited per kind and remote address: a flood of
// connections from one address must not fill the operator's console or
// disk. Past `per_minute` lines of one kind from one address in a minute,
// the rest of that minute is counted instead of printed, and one line says
// how many were left out.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "host/util/console.h"

namespace host {

class AddressLines {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPerMinute = 10;

  explicit AddressLines(Console& console, int per_minute = kPerMinute)
      : console_(console), per_minute_(per_minute) {}

  // Prints `text` unless its kind and address have had their lines for the
  // minute that began with the first of them.
  void line(std::string_view kind, std::string_view address, std::string_view text, Clock::time_point now);
  // Ends the minutes that are over: one line for each that left lines out.
  // Called from the host's tick.
  void flush(Clock::time_point now);

 private:
  struct Minute {
    Clock::time_point began;
    int printed = 0;
    int left_out = 0;
  };
  void end(const std::pair<std::string, std::string>& key, const Minute& minute);

  Console& console_;
  int per_minute_;
  std::map<std::pair<std::string, std::string>, Minute> minutes_;  // (kind, address)
};

}  // namespace host
