// Console lines that callers can cause, limited per kind and address.
#include "host/util/address_lines.h"

#include <fmt/format.h>

#include "host/util/address_group.h"

namespace host {

namespace {

constexpr auto kMinute = std::chrono::minutes(1);

}  // namespace

void AddressLines::line(std::string_view kind, std::string_view address, std::string_view text,
                        Clock::time_point now) {
  // An IPv6 caller's lines count by its /64, as its connections do.
  auto key = std::make_pair(std::string(kind), address_group(address));
  auto it = minutes_.find(key);
  // The minute runs from the entry's first line, not from the clock's full minute. One that is
  // over is reported here if flush() has not yet done so, and before the erase, since end() reads
  // the entry.
  if (it != minutes_.end() && now - it->second.began >= kMinute) {
    end(it->first, it->second);
    minutes_.erase(it);
    it = minutes_.end();
  }
  if (it == minutes_.end()) it = minutes_.emplace(std::move(key), Minute{now}).first;
  Minute& minute = it->second;
  // A limit of zero or less prints everything. With 10, the eleventh line is the first one counted
  // instead.
  if (per_minute_ > 0 && minute.printed >= per_minute_) {
    ++minute.left_out;
    return;
  }
  ++minute.printed;
  console_.line(text);
}

// Drops entries that are over even when they left nothing out, so the map does not keep old
// addresses.
void AddressLines::flush(Clock::time_point now) {
  for (auto it = minutes_.begin(); it != minutes_.end();) {
    if (now - it->second.began < kMinute) {
      ++it;
      continue;
    }
    end(it->first, it->second);
    it = minutes_.erase(it);
  }
}

// With a limit of 10, 13 lines in a minute give "3 more".
void AddressLines::end(const std::pair<std::string, std::string>& key, const Minute& minute) {
  if (minute.left_out == 0) return;
  console_.line(fmt::format("{}: {} more \"{}\" line{} left out in the last minute", key.second,
                            minute.left_out, key.first, minute.left_out == 1 ? "" : "s"));
}

}  // namespace host
