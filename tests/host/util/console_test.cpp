#include "host/util/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

using ::testing::HasSubstr;

// Every log-on, connection and refusal adds a line: a host that runs for
// months must hold a bounded number of them, the most recent ones.
TEST(Console, APrintingConsoleKeepsOnlyTheRecentLines) {
  constexpr std::size_t kRecent = host::Console::kRecentLines;
  constexpr std::size_t kLines = 5 * kRecent + 7;
  host::Console console(true);
  std::size_t most_kept = 0;
  testing::internal::CaptureStdout();
  for (std::size_t i = 0; i < kLines; ++i) {
    console.line("line " + std::to_string(i));
    most_kept = std::max(most_kept, console.lines().size());
  }
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_LE(most_kept, 2 * kRecent);
  const auto& kept = console.lines();
  ASSERT_GE(kept.size(), kRecent);
  const std::size_t first = kLines - kept.size();
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], "line " + std::to_string(first + i));
  // Every line was printed all the same.
  EXPECT_THAT(printed, HasSubstr("] line 0\n"));
  EXPECT_THAT(printed, HasSubstr("] line " + std::to_string(kLines - 1) + "\n"));
}

}  // namespace
