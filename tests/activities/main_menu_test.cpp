// The main menu: its keys, the order of the offers' tests, the offers' draws
// and rows, and leaving for the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/files/file_names.h"
#include "support/file_faults.h"
#include "support/scenario.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Admits a player, presses keys at the main menu and compares the messages shown, the substate the
// channel is left in and the marks in its visit record. Random draws are queued before the key
// press in the order the menu makes them: first up or down, then the number of rows. An empty
// queue afterwards shows that both were taken. Table-driven tests hang up at the end of a case, so
// that the next one starts with a visit of its own.
class MainMenuTest : public Scenario {
 protected:
  // A new day's visit of this record, at the main menu.
  int at_menu(const PlayerRecord& record) {
    // Midnight runs before the admission, so a loop that admits Bob once per case begins each case
    // on a new day and not with one more visit on the same day.
    rt().run_midnight();
    return admit(record);
  }
  // The default of 10 fights keeps the weapon offer from being refused for want of fights, so a
  // test that cares only about gear can leave it out.
  static PlayerRecord with_gear(int16_t weapon, int16_t armour, int16_t fights = 10) {
    PlayerRecord r = player("Bob");
    set(r, field::weapon_number, weapon);
    set(r, field::armour_number, armour);
    set(r, field::fights_left, fights);
    return r;
  }
};

TEST_F(MainMenuTest, AnswersEachKey) {
  struct Case {
    const char* key;
    // An entry is a message number, then a colon and the values put into the text, with a bar
    // between two of them, as in 56:Bronze Armour|Leather Vest.
    std::vector<std::string> shown;
    int16_t substate;
  };
  const Case cases[] = {
      {"?", {"7", "8:Bob"}, SUB_MENU}, {"x", {"11", "8:Bob"}, SUB_MENU},
      {"\r", {"8:Bob"}, SUB_MENU},     {"d", {"9", "10:Bob"}, SUB_D},
      {"D", {"9", "10:Bob"}, SUB_D},   {"t", {"20", "21:Bob"}, SUB_T},
      {"m", {"34", "35:Bob"}, SUB_M},  {"M", {"34", "35:Bob"}, SUB_M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.key)));
    const int ch = at_menu(player("Bob"));
    press(ch, c.key);
    EXPECT_THAT(shown(ch), ElementsAreArray(c.shown));
    EXPECT_EQ(substate_of(ch), c.substate);
    rt().hang_up(ch);
  }
}

TEST_F(MainMenuTest, AnActivityDoneInThisVisitIsNotStartedAgain) {
  struct Case {
    const char* key;
    // A pointer to member lets one loop set a different mark for each key.
    int16_t VisitRecord::*done;
  };
  const Case cases[] = {
      {"d", &VisitRecord::did_d}, {"t", &VisitRecord::did_t}, {"m", &VisitRecord::did_m}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const int ch = at_menu(player("Bob"));
    // The mark is set by hand, so the refusal is tested without playing the activity through
    // first.
    visit_records[ch].*c.done = 1;
    press(ch, c.key);
    EXPECT_THAT(shown(ch), ElementsAre("19", "8:Bob"));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    rt().hang_up(ch);
  }
}

// Bare fists first, then no fights left, then an offer already made; a
// number outside the ladder counts as bare fists. Both draws are made
// every time, before any of the tests.
TEST_F(MainMenuTest, WeaponOfferTestsRunInOrder) {
  struct Case {
    int16_t weapon;
    int16_t fights;
    int16_t did_weapon;
    const char* answer;
  };
  // The first row meets all three refusals at once and 48 wins. With weapon 3, no fights and an
  // offer already made, 51 comes before 19, and 19 appears only when fights are left. Weapon 16 is
  // one past the top row, 15.
  const Case cases[] = {
      {0, 0, 1, "48"},  {0, 5, 0, "48"},      {3, 0, 1, "51"},
      {3, -4, 0, "51"}, {3, 5, 1, "19"},      {16, 5, 0, "48"},
      {-1, 5, 0, "48"}, {-32768, 5, 0, "48"}, {32767, 0, 0, "48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "weapon " << c.weapon << " fights " << c.fights);
    const int ch = at_menu(with_gear(c.weapon, 1, c.fights));
    // Set after the admission, because the mark belongs to the visit that at_menu has just begun.
    visit_records[ch].did_weapon = c.did_weapon;
    queue_roll(12, 7);
    // The second roll's limit is the row less one, which is not positive for weapon 0 or below, so
    // a raw value is queued that gives 0 whatever the limit is.
    rt().random().queue_value(0);  // roll(anything) == 0
    press(ch, "c");
    EXPECT_THAT(shown(ch), ElementsAre(c.answer, "8:Bob"));
    EXPECT_EQ(random_left(), 0u);
    EXPECT_EQ(visit_records[ch].weapon_down, 7);
    // A refusal leaves the mark as it was: a 0 stays 0, so being turned away does not use up the
    // visit's offer.
    EXPECT_EQ(visit_records[ch].did_weapon, c.did_weapon);
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    rt().hang_up(ch);
  }
}

TEST_F(MainMenuTest, OffersTheDrawnRow) {
  struct Case {
    const char* key;
    int16_t row;
    int down;   // roll(12)
    int steps;  // roll(row - 1), one less than the rows down
    std::vector<std::string> shown;
  };
  // The first name is the row offered, the second the row held. A first draw of 0 offers one row
  // up: from 3, Short Sword, to 4, Long Sword. The other first draws here go down by the second
  // draw plus one: from row 3 a draw of 1 means two rows, to row 1, Stick, and from row 15 a draw
  // of 2 means three rows, to row 12.
  const Case cases[] = {
      {"c", 3, 0, 0, {"46:Long Sword", "47:Short Sword"}},
      {"C", 3, 0, 0, {"46:Long Sword", "47:Short Sword"}},
      {"c", 3, 5, 1, {"46:Stick", "47:Short Sword"}},
      {"c", 15, 0, 2, {"46:Crystal Shard", "47:Death Sword"}},  // the top row always goes down
      {"c", 1, 7, 0, {"46:Stick", "47:Stick"}},                 // down from row 1 is row 1
      {"c", 1, 0, 0, {"46:Dagger", "47:Stick"}},
      {"c", 4, 3, 3, {"46:Fists!", "47:Long Sword"}},  // down to row 0: the largest draw only
      {"l", 3, 0, 0, {"52:Bronze Armour", "53:Leather Vest"}},
      {"L", 3, 9, 1, {"52:Coat", "53:Leather Vest"}},
      {"l", 15, 0, 0, {"52:Golden Armour", "53:Armour of Lore"}},
      {"l", 1, 2, 0, {"52:Coat", "53:Coat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.key << " at row " << c.row << " draws " << c.down << ", " << c.steps);
    const int ch = at_menu(with_gear(c.row, c.row));
    queue_roll(12, c.down);
    // Queued for the upward cases too, and for row 1 with a limit of 0, since the menu makes this
    // draw even when its result changes nothing.
    queue_roll(c.row - 1, c.steps);
    press(ch, c.key);
    EXPECT_THAT(shown(ch), ElementsAreArray(c.shown));
    EXPECT_EQ(random_left(), 0u);
    const bool weapon = c.key[0] == 'c' || c.key[0] == 'C';
    EXPECT_EQ(substate_of(ch), weapon ? SUB_WEAPON : SUB_ARMOUR);
    // The mark is already set while the question is still open, so declining does not bring the
    // offer back.
    EXPECT_EQ(weapon ? visit_records[ch].did_weapon : visit_records[ch].did_armour, 1);
    rt().hang_up(ch);
  }
}

TEST_F(MainMenuTest, ASecondOfferDrawsAgainAndShows19) {
  const int ch = at_menu(with_gear(5, 5));
  queue_roll(12, 4);
  // Three rows down from row 5, Huge Axe, is row 2, Dagger.
  queue_roll(4, 2);
  press(ch, "c");
  EXPECT_THAT(shown(ch), ElementsAre("46:Dagger", "47:Huge Axe"));
  press(ch, "n");
  // Takes the messages of the declined offer out of the way, so that the next check sees only the
  // answer to the second key.
  shown(ch);

  queue_roll(12, 0);
  queue_roll(4, 3);
  press(ch, "c");
  EXPECT_THAT(shown(ch), ElementsAre("19", "8:Bob"));
  EXPECT_EQ(random_left(), 0u);
  EXPECT_EQ(visit_records[ch].weapon_down, 0);
  // The stored value is the draw plus one, 3 + 1. Both fields take the new draws although the
  // offer itself is refused.
  EXPECT_EQ(visit_records[ch].weapon_steps, 4);
  EXPECT_EQ(substate_of(ch), SUB_MENU);
}

TEST_F(MainMenuTest, NothingToExchangeAnswersEveryTime) {
  // One value at zero, one above the top row and one negative: all count as wearing no armour.
  for (int16_t armour : {0, 16, -3}) {
    SCOPED_TRACE(armour);
    const int ch = at_menu(with_gear(0, armour));
    press(ch, "l");
    EXPECT_THAT(shown(ch), ElementsAre("54", "8:Bob"));
    press(ch, "l");  // no armour counts as this visit's armour offer
    EXPECT_THAT(shown(ch), ElementsAre("19", "8:Bob"));
    press(ch, "c");
    EXPECT_THAT(shown(ch), ElementsAre("48", "8:Bob"));
    press(ch, "c");  // bare fists answer every time
    EXPECT_THAT(shown(ch), ElementsAre("48", "8:Bob"));
    rt().hang_up(ch);
  }
}

// A record that cannot be read says nothing of the player's gear: no bare
// fists, no missing armour, nothing drawn or marked; the next key, once the
// record can be read, makes the offer.
TEST_F(MainMenuTest, ARecordThatCannotBeReadGetsNoOfferYet) {
  struct Case {
    const char* key;
    const char* unreadable;  // "gone": the file removed; else the mode refused
    std::vector<std::string> offer;
  };
  const Case cases[] = {
      {"c", "gone", {"46:Long Sword", "47:Short Sword"}},
      {"c", "r", {"46:Long Sword", "47:Short Sword"}},
      {"l", "gone", {"52:Bronze Armour", "53:Leather Vest"}},
      {"l", "r", {"52:Bronze Armour", "53:Leather Vest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.unreadable);
    const int ch = at_menu(with_gear(3, 3));
    // Kept so that the same record can be put back after the file has been removed.
    const std::string record = read_file("GAME/PLAYER.DAT");
    if (std::string(c.unreadable) == "gone") {
      std::filesystem::remove(data_dir() / "GAME" / "PLAYER.DAT");
    } else {
      host::fail_opens_for_test("PLAYER.DAT", c.unreadable);
    }
    // The second try shows that the first failure did not count as an offer made; otherwise it
    // would be answered with 19.
    for (int attempt = 0; attempt < 2; ++attempt) {
      press(ch, c.key);
      EXPECT_THAT(shown(ch), ElementsAre("8:Bob"));
      EXPECT_THAT(last_output(), HasSubstr("\n  Error:  Could not read your player record.\n\n"));
      EXPECT_EQ(visit_records[ch].did_weapon, 0);
      EXPECT_EQ(visit_records[ch].did_armour, 0);
      EXPECT_EQ(substate_of(ch), SUB_MENU);
    }
    host::clear_file_faults_for_test();
    write_file("GAME/PLAYER.DAT", record);
    // Draws are queued only for the press that can read the record, since the failed tries must
    // not take any.
    queue_roll(12, 0);
    queue_roll(2, 0);
    press(ch, c.key);
    EXPECT_THAT(shown(ch), ElementsAreArray(c.offer));
    EXPECT_EQ(random_left(), 0u);
    rt().hang_up(ch);
  }
}

// Fights left count for the weapon offer only.
TEST_F(MainMenuTest, TheArmourOfferIgnoresFightsLeft) {
  for (int16_t fights : {0, -5, -32768, 1}) {
    SCOPED_TRACE(fights);
    const int ch = at_menu(with_gear(3, 3, fights));
    queue_roll(12, 0);
    queue_roll(2, 0);
    press(ch, "l");
    EXPECT_THAT(shown(ch), ElementsAre("52:Bronze Armour", "53:Leather Vest"));
    EXPECT_EQ(substate_of(ch), SUB_ARMOUR);
    EXPECT_EQ(visit_records[ch].did_armour, 1);
    press(ch, "y");
    EXPECT_THAT(shown(ch), ElementsAre("56:Bronze Armour|Leather Vest", "8:Bob"));
    // The first draw of 0 offered one row up, so accepting it turns armour 3 into 4 in the stored
    // record.
    EXPECT_EQ(get(read_player(), field::armour_number), 4);
    rt().hang_up(ch);
  }
}

TEST_F(MainMenuTest, LeavingHandsThePlayerBackWithoutWriting) {
  for (const char* key : {"r", "q", "Q"}) {
    SCOPED_TRACE(key);
    const int ch = at_menu(with_gear(3, 3));
    const std::string before = read_file("GAME/PLAYER.DAT");
    // The list of calls grows over the loop, so the check is for one more than before and not for
    // a fixed size.
    const std::size_t calls = game_calls().size();
    press(ch, key);
    EXPECT_THAT(shown(ch), IsEmpty());
    // An ASSERT, because back() below needs at least one call in the list.
    ASSERT_EQ(game_calls().size(), calls + 1);
    EXPECT_EQ(game_calls().back().channel, ch);
    EXPECT_EQ(game_calls().back().state, game_state());
    EXPECT_EQ(game_calls().back().substate, kGameReturnSubstate);
    EXPECT_EQ(state_of(ch), game_state());
    EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
    rt().hang_up(ch);
  }
}

}  // namespace
}  // namespace obrix::test
