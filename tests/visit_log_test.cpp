// The daily visit log: one whole line per user and game, read back whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_faults.h"
#include "support/scenario.h"

namespace obrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class VisitLogTest : public Scenario {
 protected:
  // The arrival of userid from game on a fresh channel: the messages shown.
  std::vector<std::string> arrival_of(const char* userid, const char* game = kGameName) {
    const int ch = open(userid);
    write_hand_over(ch, std::string(game) + "\n0\n");
    move_to_obrix(ch);
    std::vector<std::string> messages = shown(ch);
    rt().hang_up(ch);
    return messages;
  }
  // The console lines that name the visit log, in order.
  std::vector<std::string> log_lines() {
    std::vector<std::string> found;
    for (const std::string& line : rt().console().lines()) {
      if (line.find("obrix.dat ") != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

TEST_F(VisitLogTest, FindsOnlyTheWholeLineOfThisUserAndGame) {
  struct Case {
    std::string log;
    bool visited;
  };
  const Case cases[] = {
      {"AnnGAME\n", true},
      {"BobGAME\nAnnGAME\nCyGAME\n", true},
      {"AnnGAME\r\n", true},  // read in text mode
      {"", false},
      {"AnneGAME\n", false},
      {"AnGAME\n", false},
      {"AnnGAMES\n", false},
      {"AnnOTHER\nBobGAME\n", false},
      {"AnnGAME", false},  // no line feed: not the whole line
      {"xAnnGAME\n", false},
      // A zero byte inside a line ends no line: the next line is still read.
      {std::string("Zed\0GAME\nAnnGAME\n", 17), true},
      {std::string("Ann\0GAME\n", 9), false},
  };
  write_players({player("Bob")});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.log));
    write_file("obrix.dat", c.log);
    if (c.visited) {
      EXPECT_THAT(arrival_of("Ann"), ElementsAre("4"));
      EXPECT_EQ(read_file("obrix.dat"), c.log);
    } else {
      EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
      EXPECT_EQ(read_file("obrix.dat"), c.log + "AnnGAME\n");
    }
  }
}

// A line longer than the log's lines is read to its end: its tail is no
// line of its own.
TEST_F(VisitLogTest, ALongLineIsNoMatchForItsTail) {
  write_players({player("Bob")});
  for (std::size_t filler : {71u, 79u, 158u}) {
    SCOPED_TRACE(filler);
    write_file("obrix.dat", std::string(filler, 'x') + "AnnGAME\n");
    EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
  }
}

TEST_F(VisitLogTest, AdmitsOncePerUserAndGameUntilMidnight) {
  write_players({player("Bob")});
  write_file("OTHER/PLAYER.DAT", read_file("GAME/PLAYER.DAT"));
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
  EXPECT_THAT(arrival_of("Anne"), ElementsAre("7", "8:Bob"));
  EXPECT_THAT(arrival_of("Ann", "OTHER"), ElementsAre("7", "8:Bob"));
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("4"));
  EXPECT_THAT(arrival_of("Ann", "OTHER"), ElementsAre("4"));
  EXPECT_THAT(arrival_of("Anne"), ElementsAre("4"));
  EXPECT_EQ(read_file("obrix.dat"), "AnnGAME\nAnneGAME\nAnnOTHER\n");

  rt().run_midnight();
  EXPECT_FALSE(exists("obrix.dat"));
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
}

TEST_F(VisitLogTest, ALogThatCannotBeWrittenIsReportedAndTheVisitGoesOn) {
  write_players({player("Bob")});
  host::fail_opens_for_test("obrix.dat", "a");
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
  EXPECT_THAT(last_output(), HasSubstr("Error Opening OBRIX.DAT. This should not happen."));
  EXPECT_FALSE(exists("obrix.dat"));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_THAT(log_lines()[0], HasSubstr("obrix.dat cannot be opened to log a visit (refused by the test"));
  EXPECT_THAT(log_lines()[0], HasSubstr("user Ann"));
  // Not logged, so the same user comes in again; the console hears again.
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(VisitLogTest, ALogThatCannotBeReadCountsAsNoVisit) {
  write_players({player("Bob")});
  write_file("obrix.dat", "AnnGAME\n");
  host::fail_opens_for_test("obrix.dat", "r");
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
  EXPECT_EQ(read_file("obrix.dat"), "AnnGAME\nAnnGAME\n");
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_THAT(log_lines()[0], HasSubstr("obrix.dat cannot be read; today's visits are not checked"));
}

TEST_F(VisitLogTest, AMissingLogIsNoTroubleAndOneInTheWayIsReportedEachTime) {
  write_players({player("Bob")});
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));  // the first visit of the day
  EXPECT_TRUE(log_lines().empty());

  rt().run_midnight();
  std::filesystem::create_directory(data_dir() / "obrix.dat");  // there, but no file
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
  EXPECT_THAT(last_output(), HasSubstr("Error Opening OBRIX.DAT. This should not happen."));
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_THAT(log_lines()[0], HasSubstr("obrix.dat cannot be read; today's visits are not checked "
                                        "(not a regular file"));
  EXPECT_THAT(log_lines()[1], HasSubstr("obrix.dat cannot be opened to log a visit"));
  arrival_of("Cy");
  EXPECT_EQ(log_lines().size(), 4u);  // once per occurrence, not once for all
}

}  // namespace
}  // namespace obrix::test
