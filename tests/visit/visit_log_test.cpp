// The daily visit log: one whole line per user and game, read back whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files/file_names.h"
#include "support/file_faults.h"
#include "support/file_size_limit.h"
#include "support/plain.h"
#include "support/scenario.h"

namespace obrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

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

// A visit that cannot be written whole is not granted (else it would be
// granted again all day long): the player is told and handed back, and the
// log keeps no part of the line.
TEST_F(VisitLogTest, ALogThatCannotBeWrittenGrantsNoVisit) {
  struct Case {
    const char* what;
    std::size_t room;  // bytes the log may grow by; kNoLimit: the open is refused
    const char* reason;
  };
  constexpr std::size_t kNoLimit = ~std::size_t{0};
  const Case cases[] = {
      {"refused open", kNoLimit, "refused by the test's fault switch"},
      {"nothing written", 0, "the write was cut short"},
      {"cut short", 3, "the write was cut short"},
  };
  write_players({player("Bob")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt().run_midnight();
    write_file("obrix.dat", "CyGAME\n");
    const std::size_t calls = game_calls().size();
    const std::size_t told = log_lines().size();
    const int ch = open("Ann");
    write_hand_over(ch, std::string(kGameName) + "\n0\n");
    if (c.room == kNoLimit) {
      host::fail_opens_for_test("obrix.dat", "a");
      move_to_obrix(ch);
      host::clear_file_faults_for_test();
    } else {
      const FileSizeLimit limit(read_file("obrix.dat").size() + c.room);
      move_to_obrix(ch);
    }
    EXPECT_THAT(shown(ch), ElementsAre("57"));
    EXPECT_THAT(last_output(), Not(HasSubstr("Error Opening")));
    ASSERT_EQ(game_calls().size(), calls + 1) << "handed back to the game";
    EXPECT_EQ(state_of(ch), game_state());
    EXPECT_THAT(read_file("obrix.dat"), StartsWith("CyGAME\n"));
    ASSERT_EQ(log_lines().size(), told + 1);
    EXPECT_THAT(log_lines().back(),
                HasSubstr(std::string("obrix.dat cannot be written (") + c.reason));
    EXPECT_THAT(log_lines().back(), HasSubstr("user Ann"));
    rt().hang_up(ch);

    // The next day, with a log that takes lines, Ann comes in once.
    rt().run_midnight();
    EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));
    EXPECT_THAT(arrival_of("Ann"), ElementsAre("4"));
  }
}

// Every arrival meets the same trouble: the operator hears of it once
// between two midnights.
TEST_F(VisitLogTest, AnUnwritableLogIsReportedOncePerMidnight) {
  write_players({player("Bob")});
  host::fail_opens_for_test("obrix.dat", "a");
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("57"));
  EXPECT_THAT(arrival_of("Cy"), ElementsAre("57"));
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("57"));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_THAT(log_lines()[0], HasSubstr("user Ann"));
  rt().run_midnight();
  EXPECT_THAT(arrival_of("Cy"), ElementsAre("57"));
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_THAT(log_lines()[1], HasSubstr("user Cy"));
  EXPECT_FALSE(exists("obrix.dat"));
}

// An operator's catalogue written before message 57 existed: the player
// turned away is told in the shipped words, and the operator hears once
// which messages the catalogue lacks.
class OldCatalogueVisitLogTest : public VisitLogTest {
 protected:
  OldCatalogueVisitLogTest() { left_out = {57, 58, 59}; }
};

TEST_F(OldCatalogueVisitLogTest, AVisitThatCannotBeLoggedIsRefusedInTheShippedWords) {
  write_players({player("Bob")});
  host::fail_opens_for_test("obrix.dat", "a");
  for (int arrival = 0; arrival < 2; ++arrival) {
    const int ch = open("Ann");
    write_hand_over(ch, std::string(kGameName) + "\n0\n");
    move_to_obrix(ch);
    EXPECT_THAT(shown(ch), testing::IsEmpty());
    EXPECT_EQ(test_support::without_colours(last_output()).substr(0, 72),
              "\nThe Glimmerwell's visit book cannot be kept just now; come back later.\n");
    EXPECT_EQ(state_of(ch), game_state());
    rt().hang_up(ch);
  }
  for (const int number : {57, 58, 59}) {
    const std::string told =
        "obrix.mcv: message " + std::to_string(number) + " is missing; the shipped text is shown";
    const auto& lines = rt().console().lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& l) { return l.find(told) != std::string::npos; }),
        1)
        << told;
  }
}

// Visits turned away by the option are logged as ever; one that cannot be
// logged is turned away with the log's text, not the option's.
class ClosedVisitLogTest : public VisitLogTest {
 protected:
  ClosedVisitLogTest() { visits_allowed = false; }
};

TEST_F(ClosedVisitLogTest, TheLogsTroubleIsToldBeforeTheOption) {
  write_players({player("Bob")});
  host::fail_opens_for_test("obrix.dat", "a");
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("57"));
  host::clear_file_faults_for_test();
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("5"));
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("4"));
}

// A log that outlives the midnight would turn every visitor of the day
// before away: the operator is told. A log that is not there is no news.
TEST_F(VisitLogTest, ALogThatCannotBeDeletedAtMidnightIsReported) {
  auto midnight_lines = [&] {
    std::size_t n = 0;
    for (const std::string& line : rt().console().lines())
      if (line.find("obrix.dat cannot be deleted at midnight") != std::string::npos) ++n;
    return n;
  };
  rt().run_midnight();
  EXPECT_EQ(midnight_lines(), 0u);
  write_file("obrix.dat", "AnnGAME\n");
  rt().run_midnight();
  EXPECT_FALSE(exists("obrix.dat"));
  EXPECT_EQ(midnight_lines(), 0u);

  std::filesystem::create_directories(data_dir() / "obrix.dat" / "inside");
  rt().run_midnight();
  EXPECT_EQ(midnight_lines(), 1u);
  rt().run_midnight();
  EXPECT_EQ(midnight_lines(), 2u);
}

// A log that is there but cannot be read cannot tell who has been in today:
// letting the user in would let them in on every arrival. Nobody is let in,
// the log gets no line, and the operator hears of it once a day.
TEST_F(VisitLogTest, ALogThatCannotBeReadGrantsNoVisit) {
  write_players({player("Bob")});
  write_file("obrix.dat", "AnnGAME\n");
  host::fail_opens_for_test("obrix.dat", "r");
  for (const char* userid : {"Ann", "Ann", "Cy"}) {
    SCOPED_TRACE(userid);
    const std::size_t calls = game_calls().size();
    EXPECT_THAT(arrival_of(userid), ElementsAre("57"));
    ASSERT_EQ(game_calls().size(), calls + 1) << "handed back to the game";
    EXPECT_EQ(game_calls().back().state, game_state());
  }
  EXPECT_EQ(read_file("obrix.dat"), "AnnGAME\n");
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_THAT(log_lines()[0], HasSubstr("obrix.dat cannot be read (refused by the test's fault "
                                        "switch); visitors are turned away (first: user Ann)"));

  host::clear_file_faults_for_test();
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("4"));  // read again, her line is found
  EXPECT_THAT(arrival_of("Cy"), ElementsAre("7", "8:Bob"));
  host::fail_opens_for_test("obrix.dat", "r");
  EXPECT_THAT(arrival_of("Cy"), ElementsAre("57"));
  EXPECT_EQ(log_lines().size(), 1u) << "once between two midnights";
  rt().run_midnight();
  write_file("obrix.dat", "AnnGAME\n");
  EXPECT_THAT(arrival_of("Cy"), ElementsAre("57"));
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_THAT(log_lines()[1], HasSubstr("(first: user Cy)"));
}

TEST_F(VisitLogTest, AMissingLogIsNoTroubleAndOneInTheWayIsReported) {
  write_players({player("Bob")});
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("7", "8:Bob"));  // the first visit of the day
  EXPECT_TRUE(log_lines().empty());

  rt().run_midnight();
  std::filesystem::create_directory(data_dir() / "obrix.dat");  // there, but no file
  EXPECT_THAT(arrival_of("Ann"), ElementsAre("57"));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_THAT(log_lines()[0], HasSubstr("obrix.dat cannot be read (not a regular file"));
  EXPECT_THAT(arrival_of("Cy"), ElementsAre("57"));
  EXPECT_EQ(log_lines().size(), 1u);  // once a day
}

}  // namespace
}  // namespace obrix::test
