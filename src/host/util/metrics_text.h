// The host's counters (metrics.h) and what is open now, written in the text
// format a Prometheus server scrapes (version 0.0.4): a # HELP and a # TYPE
// line for each metric, then its samples, one a line, label values escaped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "host/util/metrics.h"

namespace host {

// What is open at the moment of the scrape, beside the counters.
struct MetricsNow {
  int channels_in_use = 0;
  std::map<std::string, int64_t> connections;  // by kind (telnet, web, ssh)
};

// A label's value as the format writes it between its quotes: backslash,
// double quote and line feed escaped.
std::string label_value(std::string_view value);

// The whole exposition, ending with a line feed.
std::string metrics_text(const Metrics& metrics, const MetricsNow& now);

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace host
