// A player's arrival from the game and the hand-back to it, through the
// real runtime with the stand-in game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "host/api.h"
#include "support/file_faults.h"
#include "support/plain.h"
#include "support/scenario.h"
#include "visit/hand_over.h"
#include "visit/number_line.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kNoHandOverTexts =
    "\n  Error:  Could not find TEMP0.TMP to get player info.\n"
    "  This module cannot be run directly, HALDRIM must call it.\n"
    "  HALDRIM V1.22+ contains an IGM Manager internally, use it to install this!\n\n";
constexpr const char* kUnusableHandOverText =
    "\n  Error:  TEMP0.TMP is unusable: it holds no player info.\n\n";
constexpr const char* kNoPlayerText = "\n  Error:  Could not read your player record.\n\n";

class ArrivalTest : public Scenario {};

TEST_F(ArrivalTest, AdmitsThePlayerAndDeletesTheHandOverFile) {
  write_players({player("Bob")});
  const int ch = open("Ann");
  hand_over(ch);
  EXPECT_THAT(shown(ch), ElementsAre("7", "8:Bob"));
  EXPECT_EQ(substate_of(ch), SUB_MENU);
  EXPECT_FALSE(exists("TEMP0.TMP"));
  EXPECT_EQ(read_file("obrix.dat"), "AnnGAME\n");
  const VisitRecord& v = visit_records[ch];
  EXPECT_STREQ(v.game_name, "GAME\n");
  EXPECT_STREQ(v.player_file, "GAME\\PLAYER.DAT");
}

TEST_F(ArrivalTest, ShowsTheNameWithItsColoursTranslated) {
  admit(player("`2Bob"));
  EXPECT_THAT(last_output(), HasSubstr("<8:\x1b[0;32mBob>"));
}

TEST_F(ArrivalTest, ReadsTheGameNameAndRecordNumber) {
  struct Case {
    const char* bytes;
    int16_t index;
  };
  // clang-format off
  const Case cases[] = {
      {"GAME\n17\n", 17}, {"GAME\r\n17\r\n", 17},  // carriage returns change nothing
      {"GAME\n17", 17},   {"GAME\n17\nand more\n", 17},
      {"GAME\n017\n", 17},
      // Read as the game reads it: blanks, a sign, the rest of the line ignored.
      {"GAME\n 17\n", 17}, {"GAME\n+17\n", 17}, {"GAME\n17 more\n", 17},
      {"GAME\n\t17\n", 17},
  };
  // clang-format on
  std::vector<PlayerRecord> records;
  for (int i = 0; i < 18; ++i) records.push_back(player(std::string("P").append(std::to_string(i))));
  write_players(records);
  const int ch = open("Ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    rt().run_midnight();  // a new day for every case
    write_hand_over(ch, c.bytes);
    move_to_obrix(ch);
    EXPECT_THAT(shown(ch), ElementsAre("7", "8:P" + std::to_string(c.index)));
    const VisitRecord& v = visit_records[ch];
    EXPECT_STREQ(v.game_name, "GAME\n");
    EXPECT_STREQ(v.player_file, "GAME\\PLAYER.DAT");
    EXPECT_EQ(v.player_index, c.index);
    EXPECT_FALSE(exists("TEMP0.TMP"));
    press(ch, "q");  // the name line with its line feed finds the game's entry
    ASSERT_FALSE(game_calls().empty());
    EXPECT_EQ(game_calls().back().substate, kGameReturnSubstate);
    EXPECT_EQ(game_calls().back().state, game_state());
  }
}

// The record line and the state line are read as the host's text_to_long
// reads a number: blanks, a sign, digits, the rest of the line ignored. A
// line without digits names no number.
TEST(NumberLine, ReadsAsTextToLongDoes) {
  // clang-format off
  const struct {
    const char* line;
    int32_t number;
  } cases[] = {
      {"17", 17},          {"17\n", 17},       {" 17", 17},          {"+17", 17},
      {"17 more", 17},     {"\t7", 7},         {" \t\v\f\r7\n", 7},  {"\n7", 7},
      {"007", 7},          {"0", 0},           {"-0", 0},            {"-7", -7},
      {"7x", 7},           {"0x7", 0},         {"7 7", 7},           {"7\r\n", 7},
      {"32768", 32768},    {"2147483647", 2147483647},
      {"99999999999", 2147483647},  // held at the limit, as text_to_long holds it
      {"-99999999999", -2147483647 - 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    EXPECT_EQ(obrix::line_number(c.line), c.number);
    EXPECT_EQ(host::text_to_long(c.line), c.number);
  }
  // No digit after the blanks and the sign: no number at all.
  // clang-format off
  const char* errors[] = {"", "\n", "   ", "\t\n", "abc", "x7", "_7", "+", "-", "+-7", "- 7",
                          "+ 7", "\0017"};
  // clang-format on
  for (const char* line : errors) {
    EXPECT_EQ(obrix::line_number(line), std::nullopt) << testing::PrintToString(std::string(line));
  }
  // A line cut at its buffer whose digits run to the cut may name a larger
  // number than was read; one whose digits end before the cut does not.
  EXPECT_EQ(obrix::line_number("  17", true), std::nullopt);
  EXPECT_EQ(obrix::line_number("17 and so on", true), 17);
}

// IGMLIST.DAT's state line, as the game's list, the way back and the check
// all read it: a number from 0 to 32767.
TEST(ModuleListStateLine, ANumberWithin16Bits) {
  // clang-format off
  const struct {
    const char* line;
    std::optional<int16_t> state;
  } cases[] = {
      {"7", 7},       {" 7", 7},       {"\t7", 7},      {"+7", 7},         {"7 7", 7},
      {"7x", 7},      {"7\r", 7},      {"007", 7},      {"0", 0},          {"32767", 32767},
      {"32768", {}},  {"-7", {}},      {"99999999999", {}},                {"", {}},
      {"   ", {}},    {"x7", {}},      {"_7", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(obrix::state_line_number(c.line), c.state)
        << testing::PrintToString(std::string(c.line));
  }
}

// The record line names a record from 0 to 32767, read the same way.
TEST(HandOverRecordLine, ANumberOfARecordWithin16Bits) {
  // clang-format off
  const struct {
    const char* line;
    int16_t record;
  } cases[] = {
      {"1\n", 1},      {"01\n", 1},      {"1\r\n", 1},    {"1", 1},      {"1\r", 1},
      {" 17\n", 17},   {"+17\n", 17},    {"17 more\n", 17}, {"\t17\n", 17}, {"0\n", 0},
      {" 0x1\n", 0},   {"1\r\r\n", 1},   {"32767\n", 32767},
      {"0000000000000000000000000000000000000000000000001\n", 1},
      // Cut at the buffer, but the number ends before the cut.
      {"17 and then a long comment that runs past the buf", 17},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(obrix::record_number(c.line), c.record) << testing::PrintToString(std::string(c.line));
  }
  // clang-format off
  const char* errors[] = {
      "abc\n", "\n", "", "\r\n", "   \n", "x1\n",
      "-1\n", "-65536\n",                      // no record
      "65536\n", "32768\n", "99999999999999999999\n",  // would wrap round onto another record
      // Longer than the line is read, digits to the cut: not the number it was.
      "0000000000000000000000000000000000000000000000001",
  };
  // clang-format on
  for (const char* line : errors) {
    EXPECT_EQ(obrix::record_number(line), std::nullopt)
        << testing::PrintToString(std::string(line));
  }
}

TEST_F(ArrivalTest, TakesANameOfEightCharacters) {
  write_file("ABCDEFGH/PLAYER.DAT",
             std::string(reinterpret_cast<const char*>(player("Cy").bytes), kPlayerRecordSize));
  const int ch = open("Ann");
  write_hand_over(ch, "ABCDEFGH\n0\n");
  move_to_obrix(ch);
  EXPECT_THAT(shown(ch), ElementsAre("7", "8:Cy"));
  EXPECT_STREQ(visit_records[ch].player_file, "ABCDEFGH\\PLAYER.DAT");
}

// Without a usable hand-over file there is no game to return to: nothing
// logged, nothing of an earlier visit used, and the host takes the user
// back. A missing file gets the three texts; one that is there but unusable
// is called unusable, never missing, and the console names it.
TEST_F(ArrivalTest, WithoutAUsableHandOverFileSaysWhyAndEnds) {
  const char* unusable[] = {
      nullptr,           // no file at all
      "ABCDEFGHI\n0\n",  // a name of nine characters
      "GAMEGAMEGAMEGAME\n0\n",
      "GAME\n",         // no record number
      "GAME\n65536\n",  // would wrap round onto record 0
      "GAME\n-65536\n",
      "GAME\nabc\n",  // no digits: read the usual way, these would name record 0
      "GAME\n\n",
      "GAME\n-1\n",
      "GAME",
      "",
  };
  write_players({player("Bob")});
  const int ch = open("Ann");
  hand_over(ch);  // an earlier visit leaves Bob and GAME in the channel's record
  shown(ch);
  press(ch, "q");
  shown(ch);
  rt().run_midnight();
  const std::size_t calls = game_calls().size();

  for (const char* bytes : unusable) {
    SCOPED_TRACE(bytes ? testing::PrintToString(std::string(bytes)) : "missing");
    if (bytes != nullptr) write_hand_over(ch, bytes);
    const std::size_t console_lines = rt().console().lines().size();
    move_to_obrix(ch);
    EXPECT_THAT(shown(ch), IsEmpty());
    if (bytes == nullptr) {
      // The three texts whole, then the host's own menu.
      EXPECT_THAT(test_support::without_colours(last_output()),
                  StartsWith(std::string(kNoHandOverTexts) + "\nMain menu"));
      EXPECT_EQ(rt().console().lines().size(), console_lines);
    } else {
      EXPECT_THAT(test_support::without_colours(last_output()),
                  StartsWith(std::string(kUnusableHandOverText) + "\nMain menu"));
      EXPECT_THAT(last_output(), Not(HasSubstr("Could not find")));
      const auto& lines = rt().console().lines();
      ASSERT_EQ(lines.size(), console_lines + 1);
      EXPECT_THAT(lines.back(), HasSubstr("TEMP0.TMP on channel 0 is unusable: "));
    }
    EXPECT_THAT(last_output(), Not(HasSubstr("Bob")));
    EXPECT_FALSE(exists("obrix.dat"));
    EXPECT_FALSE(exists("TEMP0.TMP"));
    EXPECT_EQ(game_calls().size(), calls);
    EXPECT_NE(state_of(ch), obrix_state());
  }
}

// A record that cannot be read whole gives no name and no visit: the error
// text, and the player goes back to the game.
TEST_F(ArrivalTest, WithoutAWholePlayerRecordHandsThePlayerBack) {
  struct Case {
    const char* what;
    const char* hand_over;
    std::string player_file;
  };
  const std::string one(reinterpret_cast<const char*>(player("Eve").bytes), kPlayerRecordSize);
  const Case cases[] = {
      {"no player file", "GAME\n0\n", ""},
      {"record beyond the end", "GAME\n1\n", one},
      {"record cut short", "GAME\n1\n", one + one.substr(0, 100)},
  };
  const int ch = open("Ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data_dir() / "GAME");
    if (!c.player_file.empty()) write_file("GAME/PLAYER.DAT", c.player_file);
    write_hand_over(ch, c.hand_over);
    const std::size_t calls = game_calls().size();
    move_to_obrix(ch);
    EXPECT_THAT(shown(ch), IsEmpty());
    EXPECT_EQ(last_output(), kNoPlayerText);
    EXPECT_FALSE(exists("obrix.dat"));
    EXPECT_FALSE(exists("TEMP0.TMP"));  // deleted even without a player file
    ASSERT_EQ(game_calls().size(), calls + 1);
    EXPECT_EQ(game_calls().back().substate, kGameReturnSubstate);
    EXPECT_EQ(game_calls().back().state, game_state());
    EXPECT_EQ(read_file("GAME/PLAYER.DAT"), c.player_file);  // untouched, never created
  }
}

// The game's name becomes a path only through the host's names, which stay
// inside the data directory.
TEST_F(ArrivalTest, ReachesNoPlayerFileOutsideTheDataDirectory) {
  const std::string record(reinterpret_cast<const char*>(player("Mallory").bytes),
                           kPlayerRecordSize);
  // A directory beside the data directory, named after it so that it is
  // this test's own.
  const std::string leaf =
      data_dir().filename().string().substr(data_dir().filename().string().size() - 5);
  const std::filesystem::path outside = data_dir().parent_path() / leaf;
  std::filesystem::create_directories(outside);
  { std::ofstream(outside / "PLAYER.DAT", std::ios::binary) << record; }
  write_file("C:/X/PLAYER.DAT", record);
  const std::string names[] = {"..\\" + leaf, "../" + leaf, "C:\\X", "\\X"};
  write_file("X/PLAYER.DAT", record);

  const int ch = open("Ann");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    write_hand_over(ch, name + "\n0\n");
    move_to_obrix(ch);
    EXPECT_THAT(shown(ch), IsEmpty());
    EXPECT_THAT(last_output(), StartsWith(kNoPlayerText));
    EXPECT_THAT(last_output(), Not(HasSubstr("Mallory")));
  }
  std::filesystem::remove_all(outside);
}

// Every way back to the game removes the Glimmerwell's interceptor first:
// a key typed afterwards is the game's, on its ordinary line input, and
// reaches it only with the Enter that ends the line.
TEST_F(ArrivalTest, TheGameGetsItsLineInputBackOnEveryWayBack) {
  const struct {
    const char* what;
    std::function<int()> way_back;  // returns the channel, handed back
  } cases[] = {
      {"q from the main menu",
       [this] {
         const int ch = admit(player("Bob"));
         press(ch, "q");
         return ch;
       }},
      {"turned away: visited today",
       [this] {
         write_players({player("Bob")});
         write_file("obrix.dat", "AnnGAME\n");
         const int ch = open("Ann");
         hand_over(ch);
         EXPECT_THAT(shown(ch), ElementsAre("4"));
         return ch;
       }},
      {"turned away: the visit cannot be logged",
       [this] {
         write_players({player("Bob")});
         const int ch = open("Ann");
         host::fail_opens_for_test("obrix.dat", "a");
         hand_over(ch);
         host::clear_file_faults_for_test();
         EXPECT_THAT(shown(ch), ElementsAre("57"));
         return ch;
       }},
      {"turned away: no player record",
       [this] {
         write_players({});
         const int ch = open("Ann");
         hand_over(ch);
         EXPECT_THAT(shown(ch), IsEmpty());
         return ch;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt().run_midnight();
    const std::size_t calls = game_calls().size();
    const int ch = c.way_back();
    ASSERT_EQ(game_calls().size(), calls + 1) << "handed back to the game";
    EXPECT_EQ(game_calls().back().state, game_state());
    press(ch, "x");
    EXPECT_EQ(game_calls().size(), calls + 1) << "a key alone ends no line";
    press(ch, "y\r");
    ASSERT_EQ(game_calls().size(), calls + 2);
    EXPECT_EQ(game_calls().back().line, "xy");
    EXPECT_EQ(game_calls().back().state, game_state());
    rt().hang_up(ch);
  }
}

class ClosedArrivalTest : public Scenario {
 protected:
  ClosedArrivalTest() { visits_allowed = false; }
};

TEST_F(ClosedArrivalTest, TurnsThePlayerAwayButLogsTheVisit) {
  write_players({player("Bob")});
  const int ch = open("Ann");
  hand_over(ch);
  EXPECT_THAT(shown(ch), ElementsAre("5"));
  ASSERT_EQ(game_calls().size(), 1u);
  EXPECT_EQ(game_calls()[0].substate, kGameReturnSubstate);
  EXPECT_EQ(game_calls()[0].state, game_state());
  EXPECT_EQ(read_file("obrix.dat"), "AnnGAME\n");

  hand_over(ch);
  EXPECT_THAT(shown(ch), ElementsAre("4"));
  EXPECT_EQ(game_calls().size(), 2u);

  // Turned away by the option, the player's keys are the game's line input.
  rt().run_midnight();
  hand_over(ch);
  EXPECT_THAT(shown(ch), ElementsAre("5"));
  ASSERT_EQ(game_calls().size(), 3u);
  press(ch, "x");
  EXPECT_EQ(game_calls().size(), 3u);
  press(ch, "\r");
  ASSERT_EQ(game_calls().size(), 4u);
  EXPECT_EQ(game_calls().back().line, "x");
}

// The hand-back reads IGMLIST.DAT as three-line entries and compares only
// their name lines, whole.
TEST_F(ArrivalTest, HandBackFindsTheGamesEntry) {
  const std::string n = std::to_string(game_state());
  struct Case {
    std::string list;
    bool found;
  };
  const Case cases[] = {
      {"OBRIX\n2\n`2menu\nGAME\n" + n + "\n`2Game\n", true},
      {"GAME\r\n" + n + "\r\n`2Game\r\n", true},
      {"X\nGAME\nGAME\nGAME\n" + n + "\nm\n", true},  // lines 2 and 3 are not name lines
      {std::string(600, 'x') + "\n1\nm\nGAME\n" + n + "\nm\n", true},
      {"X\n" + std::string(600, 'y') + "\nm\nGAME\n" + n + "\nm\n", true},
      // A zero byte inside a line ends no line: the entries stay in step.
      {std::string("OB\0RIX\n2\nm\nGAME\n", 16) + n + "\nm\n", true},
      {std::string("X\n1\nm\0enu\nGAME\n", 15) + n + "\nm\n", true},
      {"X\nGAME\nGAME\n", false},
      {"X\n1\nGAME\nY\nGAME\n" + n + "\n", false},
      {"GAME\n", false},  // a name line with no state number after it
      {"GAME", false},
      {"game\n" + n + "\nm\n", false},
      {"GAME \n" + n + "\nm\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.list.substr(0, 40)));
    const std::size_t calls = game_calls().size();
    rt().run_midnight();
    const int ch = admit(player("Bob"));
    write_file("IGMLIST.DAT", c.list);
    press(ch, "q");
    shown(ch);
    if (c.found) {
      ASSERT_EQ(game_calls().size(), calls + 1);
      EXPECT_EQ(game_calls().back().state, game_state());
      EXPECT_EQ(game_calls().back().substate, kGameReturnSubstate);
      EXPECT_EQ(last_output(), "q");  // the host's echo of the key; the module adds nothing
    } else {
      EXPECT_EQ(game_calls().size(), calls);
      // The host's own menu follows the text.
      EXPECT_THAT(test_support::without_colours(last_output()),
                  StartsWith("q\n  Small error.  Couldn't find info about GAME\n"
                             " in the IGMLIST.DAT file.  Nice.\n\n\nMain menu"));
    }
    rt().hang_up(ch);
  }
}

// The way back goes only to a loaded module other than the Glimmerwell,
// named by the number its state line starts with; any other state line sends the user to
// the host's main menu with a word to the user and one to the operator.
TEST_F(ArrivalTest, HandBackGoesOnlyToARealGame) {
  const std::string own = std::to_string(obrix_state());
  const struct {
    std::string state_line;
    bool found;
  } cases[] = {
      {std::to_string(game_state()), true},
      {"", false},
      {"abc", false},
      {"70000", false},
      {"-1", false},
      {own, false},
      {"0", false},
      {"9", false},  // no module has it
      // Read as the game reads its list: blanks, a sign, digits, the rest ignored.
      {std::to_string(game_state()).append("x"), true},
      {std::string(" ").append(std::to_string(game_state())), true},
      {std::string("\t").append(std::to_string(game_state())), true},
      {std::to_string(game_state()).append("  "), true},
      {std::string("  ").append(std::to_string(game_state())).append(" "), true},
      {std::string("+").append(std::to_string(game_state())), true},
      {std::to_string(game_state()).append(" 1"), true},
      {std::string("_").append(std::to_string(game_state())), false},
      {std::string("x").append(std::to_string(game_state())), false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state line \"" << c.state_line << "\"");
    std::string list = "OBRIX\n";
    list.append(own).append("\nm\nGAME\n").append(c.state_line).append("\n`2Game\n");
    std::string told_text = "IGMLIST.DAT line 5: the state \"";
    told_text.append(c.state_line).append("\"");
    for (int visit = 0; visit < 2; ++visit) {
      const std::size_t calls = game_calls().size();
      rt().run_midnight();
      const int ch = admit(player("Bob"));
      write_file("IGMLIST.DAT", list);
      press(ch, "q");
      shown(ch);
      if (c.found) {
        ASSERT_EQ(game_calls().size(), calls + 1);
        EXPECT_EQ(game_calls().back().state, game_state());
        EXPECT_EQ(last_output(), "q");  // the host's echo of the key; the module adds nothing
      } else {
        EXPECT_EQ(game_calls().size(), calls);
        EXPECT_THAT(test_support::without_colours(last_output()),
                    StartsWith("q\n  The way back to the game is lost; returning to the main "
                               "menu.\n\n\nMain menu"));
        EXPECT_EQ(state_of(ch), host::kMainMenuState);
      }
      rt().hang_up(ch);
    }
    // The operator hears of a bad line once, with the file and the line.
    const auto& lines = rt().console().lines();
    const auto told = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(told_text) != std::string::npos;
    });
    EXPECT_EQ(told, c.found ? 0 : 1);
  }
}

TEST_F(ArrivalTest, HandBackWithoutTheModuleListSaysSo) {
  const int ch = admit(player("Bob"));
  std::filesystem::remove(data_dir() / "IGMLIST.DAT");
  press(ch, "q");
  shown(ch);
  EXPECT_THAT(test_support::without_colours(last_output()),
              StartsWith("q\n  Error:  IGMLIST.DAT file is missing.  Why?!\n\n\nMain menu"));
  EXPECT_TRUE(game_calls().empty());
}

}  // namespace
}  // namespace obrix::test
