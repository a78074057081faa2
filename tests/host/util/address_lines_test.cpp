/*
 * Feeds lines to a per-address limiter under a clock value that the tests move by hand, so a
 * minute passes without sleeping. What got through is read back from the console, and a flush at a
 * later time may add a summary of what was held back.
 */
#include "host/util/address_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = host::AddressLines::Clock;

TEST(AddressLines, PastTenAMinuteOneLineSaysHowManyWereLeftOut) {
  host::Console console(false);
  host::AddressLines lines(console);
  Clock::time_point now = Clock::time_point{} + 1000h;
  for (int i = 0; i < 25; ++i) {
    // The calls run from 0 s to 24 s, within one minute, so numbers 0 to 9 are printed and the
    // other 15 are only counted.
    lines.line("connection", "10.0.0.1", "connection " + std::to_string(i), now);
    now += 1s;
  }
  ASSERT_EQ(console.lines().size(), 10u);
  EXPECT_THAT(console.lines().back(), HasSubstr("connection 9"));

  // Other kinds and other addresses have their own ten.
  lines.line("closed", "10.0.0.1", "closed 0", now);
  lines.line("connection", "10.0.0.2", "other 0", now);
  EXPECT_EQ(console.lines().size(), 12u);

  lines.flush(now);  // the minute is not over: nothing yet
  EXPECT_EQ(console.lines().size(), 12u);
  now += 40s;
  lines.flush(now);
  // 65 s after the first line, only one kind and address went past ten: 12 + 1 = 13.
  ASSERT_EQ(console.lines().size(), 13u);
  EXPECT_THAT(console.lines().back(), HasSubstr("10.0.0.1"));
  EXPECT_THAT(console.lines().back(), HasSubstr("15 more \"connection\" lines left out"));

  // A new minute prints again.
  lines.line("connection", "10.0.0.1", "connection 25", now);
  EXPECT_THAT(console.lines().back(), HasSubstr("connection 25"));
}

TEST(AddressLines, AMinuteThatLeftNothingOutEndsQuietly) {
  host::Console console(false);
  host::AddressLines lines(console);
  Clock::time_point now = Clock::time_point{} + 1000h;
  for (int i = 0; i < 10; ++i) lines.line("closed", "10.0.0.1", "closed", now);
  now += 2min;
  lines.flush(now);
  lines.line("closed", "10.0.0.1", "closed again", now);  // a new minute
  // Ten lines and the new one; a needless summary would make 12.
  EXPECT_EQ(console.lines().size(), 11u);
}

}  // namespace
