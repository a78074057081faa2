/*
 * Builds one text from the running counters and the figures of the moment. Each metric is declared
 * once and its samples follow directly, all appended to the same string in a fixed order. Label
 * texts pass through the escaping on their way in, so callers hand them over raw.
 */
#include "host/util/metrics_text.h"

#include <fmt/format.h>

#include <cstddef>

namespace host {
namespace {

void declare(std::string& out, std::string_view name, std::string_view type,
             std::string_view help) {
  out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

template <typename Value>
void sample(std::string& out, std::string_view name, const Value& value) {
  out += fmt::format("{} {}\n", name, value);
}

// In the format string doubled braces stand for literal ones, so name "obrix_logons_total", label
// "result", text "ok" and value 3 give obrix_logons_total{result="ok"} 3.
template <typename Value>
void sample(std::string& out, std::string_view name, std::string_view label,
            std::string_view label_text, const Value& value) {
  out += fmt::format("{}{{{}=\"{}\"}} {}\n", name, label, label_value(label_text), value);
}

// A sample's value: a double in the shortest form that reads back the same.
std::string number(double value) {
  return fmt::format("{}", value);
}

}  // namespace

// Works byte by byte in a single pass, so a backslash it adds is not escaped again: a"b becomes
// a\"b. Other bytes, UTF-8 sequences among them, go through unchanged.
std::string label_value(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

std::string metrics_text(const Metrics& m, const MetricsNow& now) {
  std::string out;
  declare(out, "obrix_channels_in_use", "gauge", "Channels in use now.");
  sample(out, "obrix_channels_in_use", now.channels_in_use);

  declare(out, "obrix_connections", "gauge", "Open connections, by kind.");
  // With an empty map the metric is still declared, only without samples; the same holds for
  // visits and limit refusals below.
  for (const auto& [kind, count] : now.connections)
    sample(out, "obrix_connections", "kind", kind, count);

  declare(out, "obrix_keys_total", "counter", "Keys received from callers since the host started.");
  sample(out, "obrix_keys_total", m.keys);

  declare(out, "obrix_logons_total", "counter",
          "Log-on attempts since the host started, by result.");
  sample(out, "obrix_logons_total", "result", "ok", m.logons_ok);
  sample(out, "obrix_logons_total", "result", "failed", m.logons_failed);

  declare(out, "obrix_signups_total", "counter", "Accounts made since the host started.");
  sample(out, "obrix_signups_total", m.signups);

  declare(out, "obrix_visits_total", "counter",
          "Visits to a module since the host started, by module.");
  for (const auto& [module, count] : m.visits)
    sample(out, "obrix_visits_total", "module", module, count);

  declare(out, "obrix_saves_failed_total", "counter", "Saves that failed since the host started.");
  sample(out, "obrix_saves_failed_total", m.saves_failed);

  declare(out, "obrix_limit_refusals_total", "counter",
          "Callers or attempts refused by a limit since the host started, by limit.");
  for (const auto& [limit, count] : m.limit_refusals)
    sample(out, "obrix_limit_refusals_total", "limit", limit, count);

  constexpr std::string_view kLatency = "obrix_loop_latency_seconds";
  declare(out, kLatency, "histogram", "How late the loop's periodic tick ran, in seconds.");
  // Each bucket already counts every tick at most its bound late.
  for (std::size_t i = 0; i < Metrics::kLatencyBounds.size(); ++i) {
    // The bound is a label here, so it is made text first. Buckets overlap: a tick 0.03 s late is
    // counted under 0.05, 0.1, 0.25 and 1.0, and must not be summed again here.
    sample(out, "obrix_loop_latency_seconds_bucket", "le", number(Metrics::kLatencyBounds[i]),
           m.latency_buckets[i]);
  }
  // The total count serves as the last bucket, since a tick later than the highest bound, say 2 s,
  // is in none of the stored buckets.
  sample(out, "obrix_loop_latency_seconds_bucket", "le", "+Inf", m.latency_count);
  sample(out, "obrix_loop_latency_seconds_sum", number(m.latency_sum));
  sample(out, "obrix_loop_latency_seconds_count", m.latency_count);
  return out;
}

}  // namespace host
