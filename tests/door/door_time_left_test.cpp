// The time a board gives its caller: the warnings at 5, 2 and 1 minutes
// left, each once, and the end.
#include "door/time_left.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using door::TimeLeft;
using std::chrono::minutes;
using std::chrono::seconds;

struct Step {
  seconds at;                  // since the start
  std::optional<int> warning;  // what is said then
  bool over;
};

void walk(int given, const std::vector<Step>& steps) {
  const TimeLeft::Clock::time_point start{};
  TimeLeft time(given, start);
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << given << " minutes, at " << s.at.count() << " s");
    EXPECT_EQ(time.warning(start + s.at), s.warning);
    EXPECT_EQ(time.over(start + s.at), s.over);
  }
}

TEST(TimeLeft, WarnsAtFiveTwoAndOneMinutesThenEnds) {
  walk(10, {{seconds(0), std::nullopt, false},
            {seconds(299), std::nullopt, false},
            {seconds(300), 5, false},
            {seconds(301), std::nullopt, false},
            {seconds(480), 2, false},
            {seconds(481), std::nullopt, false},
            {seconds(540), 1, false},
            {seconds(599), std::nullopt, false},
            {seconds(600), std::nullopt, true}});
}

TEST(TimeLeft, ACallerWhoComesShortIsToldOnceWhatIsLeft) {
  walk(3, {{seconds(0), 3, false},
           {seconds(30), std::nullopt, false},
           {seconds(60), 2, false},
           {seconds(120), 1, false},
           {seconds(180), std::nullopt, true}});
  walk(1, {{seconds(0), 1, false},
           {seconds(1), std::nullopt, false},
           {seconds(60), std::nullopt, true}});
  // Checked late: the marks passed meanwhile make one warning.
  walk(9,
       {{seconds(430), 2, false}, {seconds(460), std::nullopt, false}, {seconds(490), 1, false}});
}

TEST(TimeLeft, NoTimeIsOverAtOnce) {
  walk(0, {{seconds(0), std::nullopt, true}});
  walk(-5, {{seconds(0), std::nullopt, true}});
}

}  // namespace
