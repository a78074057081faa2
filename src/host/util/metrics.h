// What the running host counts about itself since it started, for the
// operator's `status` and the metrics port: keys, log-ons, sign-ups, visits,
// failed saves, refusals by a limit, and how late the loop's tick runs.
// Only the loop's thread touches it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace host {

struct Metrics {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  uint64_t keys = 0;
  uint64_t logons_ok = 0;
  uint64_t logons_failed = 0;
  uint64_t signups = 0;
  uint64_t saves_failed = 0;
  std::map<std::string, uint64_t> visits;          // by module name
  std::map<std::string, uint64_t> limit_refusals;  // by limit
  // Loop latency: how late the periodic tick ran, in seconds, counted into
  // the buckets below (each the count of ticks at most that late) and a sum.
  static constexpr std::array<double, 8> kLatencyBounds{0.001, 0.005, 0.01, 0.025,
                                                        0.05,  0.1,   0.25, 1.0};
  std::array<uint64_t, kLatencyBounds.size()> latency_buckets{};
  uint64_t latency_count = 0;
  double latency_sum = 0;

  void refused(const std::string& limit) { ++limit_refusals[limit]; }
  void loop_late(std::chrono::steady_clock::duration late) {
    const double seconds = std::chrono::duration<double>(late).count();
    for (std::size_t i = 0; i < kLatencyBounds.size(); ++i) {
      if (seconds <= kLatencyBounds[i]) ++latency_buckets[i];
    }
    ++latency_count;
    latency_sum += seconds;
  }
};

}  // namespace host
