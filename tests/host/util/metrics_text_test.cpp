// The metrics port's text: the whole exposition of a known set of counters,
// and label values that need escaping.
#include "host/util/metrics_text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The whole text is compared at once, so the order of the metrics, the help wording and the number
// format are all pinned. A change to any of them in the writer needs the same change here.
TEST(MetricsText, WritesEveryMetricWithItsHelpAndType) {
  host::Metrics m;
  m.keys = 42;
  m.logons_ok = 3;
  m.logons_failed = 1;
  m.signups = 2;
  // A counter at zero must still be written, as the expected text has a sample for it.
  m.saves_failed = 0;
  m.visits["HALDRIM"] = 5;
  m.visits["the Glimmerwell"] = 1;
  // Two refusals by the same limit add up in one sample with the value 2.
  m.refused("per_address");
  m.refused("per_address");
  // Buckets are cumulative: a delay counts in each bucket whose bound it does not exceed. The
  // three delays therefore give 1 four times, then 2 four times, then 3 at +Inf. The sum is in
  // seconds: 0.0005 + 0.03 + 2 = 2.0305.
  m.loop_late(std::chrono::microseconds(500));   // every bucket
  m.loop_late(std::chrono::milliseconds(30));    // 0.05 and up
  m.loop_late(std::chrono::milliseconds(2000));  // +Inf only
  // Gauges come in as a separate snapshot beside the running counters. The kind with no open
  // connection is still expected as a line with 0.
  host::MetricsNow now;
  now.channels_in_use = 2;
  now.connections = {{"ssh", 0}, {"telnet", 2}, {"web", 1}};

  EXPECT_EQ(
      host::metrics_text(m, now),
      "# HELP obrix_channels_in_use Channels in use now.\n"
      "# TYPE obrix_channels_in_use gauge\n"
      "obrix_channels_in_use 2\n"
      "# HELP obrix_connections Open connections, by kind.\n"
      "# TYPE obrix_connections gauge\n"
      "obrix_connections{kind=\"ssh\"} 0\n"
      "obrix_connections{kind=\"telnet\"} 2\n"
      "obrix_connections{kind=\"web\"} 1\n"
      "# HELP obrix_keys_total Keys received from callers since the host started.\n"
      "# TYPE obrix_keys_total counter\n"
      "obrix_keys_total 42\n"
      "# HELP obrix_logons_total Log-on attempts since the host started, by result.\n"
      "# TYPE obrix_logons_total counter\n"
      "obrix_logons_total{result=\"ok\"} 3\n"
      "obrix_logons_total{result=\"failed\"} 1\n"
      "# HELP obrix_signups_total Accounts made since the host started.\n"
      "# TYPE obrix_signups_total counter\n"
      "obrix_signups_total 2\n"
      "# HELP obrix_visits_total Visits to a module since the host started, by module.\n"
      "# TYPE obrix_visits_total counter\n"
      "obrix_visits_total{module=\"HALDRIM\"} 5\n"
      "obrix_visits_total{module=\"the Glimmerwell\"} 1\n"
      "# HELP obrix_saves_failed_total Saves that failed since the host started.\n"
      "# TYPE obrix_saves_failed_total counter\n"
      "obrix_saves_failed_total 0\n"
      "# HELP obrix_limit_refusals_total Callers or attempts refused by a limit since the host "
      "started, by limit.\n"
      "# TYPE obrix_limit_refusals_total counter\n"
      "obrix_limit_refusals_total{limit=\"per_address\"} 2\n"
      "# HELP obrix_loop_latency_seconds How late the loop's periodic tick ran, in seconds.\n"
      "# TYPE obrix_loop_latency_seconds histogram\n"
      "obrix_loop_latency_seconds_bucket{le=\"0.001\"} 1\n"
      "obrix_loop_latency_seconds_bucket{le=\"0.005\"} 1\n"
      "obrix_loop_latency_seconds_bucket{le=\"0.01\"} 1\n"
      "obrix_loop_latency_seconds_bucket{le=\"0.025\"} 1\n"
      "obrix_loop_latency_seconds_bucket{le=\"0.05\"} 2\n"
      "obrix_loop_latency_seconds_bucket{le=\"0.1\"} 2\n"
      "obrix_loop_latency_seconds_bucket{le=\"0.25\"} 2\n"
      "obrix_loop_latency_seconds_bucket{le=\"1\"} 2\n"
      "obrix_loop_latency_seconds_bucket{le=\"+Inf\"} 3\n"
      "obrix_loop_latency_seconds_sum 2.0305\n"
      "obrix_loop_latency_seconds_count 3\n");
}

TEST(MetricsText, EscapesLabelValues) {
  struct Case {
    const char* value;
    const char* written;
  };
  // A quote would end the value early and a raw newline would end the sample line, so each becomes
  // a backslash and one more character. The backslash itself is doubled, which lets a reader tell
  // it from the start of an escape. An empty value stays empty.
  const Case cases[] = {
      {"plain", "plain"},
      {"a \"quoted\" name", "a \\\"quoted\\\" name"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::label_value(c.value), c.written) << c.value;

  // The table above tests the escaping alone; this checks that the full text applies it to a
  // module's name too. Only the one sample is searched for, so the rest of the text does not
  // matter here.
  host::Metrics m;
  m.visits["say \"hi\"\n"] = 1;
  EXPECT_NE(host::metrics_text(m, {}).find("obrix_visits_total{module=\"say \\\"hi\\\"\\n\"} 1\n"),
            std::string::npos);
}

}  // namespace
