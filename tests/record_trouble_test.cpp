// Outcomes that change the player's record are told only once the change is
// stored: under a player file that refuses updates, and under a record that
// can no longer be read in the middle of a visit, every such action shows
// why nothing happened, leaves the file as it was and the activity open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "player/record.h"
#include "support/file_faults.h"
#include "support/scenario.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Tokens = std::vector<std::string>;
using Edit = std::function<void(PlayerRecord&)>;
using Draws = std::vector<std::pair<int, int>>;  // roll(n) gives result, in order

constexpr const char* kNotSaved = "Could not save your player record.";
constexpr const char* kNotRead = "Could not read your player record.";

// Where an action is taken: the main menu's key, its answer, and the keys
// and draws that lead from there to the action's own key.
struct Place {
  const char* menu_key;
  Tokens entered;
  Draws lead_draws;
  const char* lead_keys;
  Tokens led;
};

const Place kPoolD{"d", {"9", "10:Bob"}, {}, "", {}};
const Place kFallsT{"t", {"20", "21:Bob"}, {}, "", {}};
const Place kLedgeM{"m", {"34", "35:Bob"}, {}, "", {}};
const Place kFallsOffer{"t", {"20", "21:Bob"}, {{5, 4}}, "f", {"22:Bob", "23"}};
const Place kBoonChoice{"m", {"34", "35:Bob"}, {{6, 0}}, "v", {"37", "38:Bob"}};
const Place kWeaponOffer{"c", {}, {}, "", {}};  // entered with its own draws below

struct TroubleCase {
  const char* what;
  Place place;
  Edit record;
  Draws draws;  // queued before the key
  const char* key;
  Tokens shown;           // what the key shows besides the failure text
  int16_t substate;       // where the player stands afterwards
  Tokens reopened;        // the menu key again, when the activity stays open
};

void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.what; }

void plain(PlayerRecord&) {}
Edit class_id(uint8_t id) {
  return [=](PlayerRecord& r) { set(r, field::class_id, id); };
}
Edit flag_180(int16_t value) {
  return [=](PlayerRecord& r) { set(r, field::flag_180, value); };
}

class RecordTrouble : public Scenario, public ::testing::WithParamInterface<TroubleCase> {
 protected:
  // Bob's visit standing where the case's action is taken.
  int reach(const TroubleCase& c) {
    PlayerRecord r = player();
    set(r, field::gold, 200000);
    set(r, field::level, 3);
    c.record(r);
    const int ch = admit(r);
    if (c.place.menu_key == std::string("c")) {
      queue_roll(12, 0);  // the weapon offer one row up
      queue_roll(0, 0);
      press(ch, "c");
      EXPECT_EQ(shown(ch).size(), 2u) << last_output();
      return ch;
    }
    press(ch, c.place.menu_key);
    EXPECT_EQ(shown(ch), c.place.entered);
    for (const auto& [n, result] : c.place.lead_draws) queue_roll(n, result);
    if (*c.place.lead_keys != '\0') {
      press(ch, c.place.lead_keys);
      EXPECT_EQ(shown(ch), c.place.led);
    }
    return ch;
  }
  void TearDown() override {
    host::clear_file_faults_for_test();
    Scenario::TearDown();
  }
};

// clang-format off
const TroubleCase kRefused[] = {
    {"D g drains", kPoolD, plain, {{4, 1}}, "g", {"8:Bob"}, SUB_MENU, kPoolD.entered},
    {"D g raises a class counter", kPoolD, class_id(2), {{4, 0}}, "g", {"8:Bob"}, SUB_MENU, kPoolD.entered},
    {"D t hurts", kPoolD, plain, {{2, 0}}, "t", {"8:Bob"}, SUB_MENU, kPoolD.entered},
    {"D t gives two more fights", kPoolD, plain, {{2, 1}}, "t", {"8:Bob"}, SUB_MENU, kPoolD.entered},
    {"D d heals", kPoolD, plain, {{4, 2}}, "d", {"8:Bob"}, SUB_MENU, kPoolD.entered},
    {"T f raises the maximum", kFallsT, plain, {{5, 0}}, "f", {"8:Bob"}, SUB_MENU, kFallsT.entered},
    {"T f lowers defence", kFallsT, plain, {{5, 1}}, "f", {"8:Bob"}, SUB_MENU, kFallsT.entered},
    {"T b raises charm", kFallsT, plain, {{5, 0}, {2, 0}}, "b", {"8:Bob"}, SUB_MENU, kFallsT.entered},
    {"T b clears word 107", kFallsT, plain, {{5, 0}, {2, 1}}, "b", {"8:Bob"}, SUB_MENU, kFallsT.entered},
    {"T l lowers strength", kFallsT, plain, {{5, 0}, {4, 0}}, "l", {"8:Bob"}, SUB_MENU, kFallsT.entered},
    {"T l adds experience", kFallsT, plain, {{5, 0}, {4, 1}}, "l", {"8:Bob"}, SUB_MENU, kFallsT.entered},
    {"T offer sets the mark", kFallsOffer, flag_180(0), {}, "y", {"25:Bob", "23"}, SUB_T_OFFER, {}},
    {"T offer clears the mark", kFallsOffer, flag_180(1), {}, "\r", {"25:Bob", "23"}, SUB_T_OFFER, {}},
    {"M purchase", kLedgeM, plain, {{6, 0}}, "v", {"8:Bob"}, SUB_MENU, kLedgeM.entered},
    {"M boon", kBoonChoice, plain, {}, "g", {"38:Bob"}, SUB_M_BOON, {}},
    {"exchange trade", kWeaponOffer, plain, {}, "y", {"8:Bob"}, SUB_MENU, {}},
};
// clang-format on

// The player file can be read but not opened for update.
TEST_P(RecordTrouble, ARefusedUpdateIsToldAndChangesNothing) {
  const TroubleCase& c = GetParam();
  const int ch = reach(c);
  const std::string before = read_file("GAME/PLAYER.DAT");
  for (const auto& [n, result] : c.draws) queue_roll(n, result);
  host::fail_opens_for_test("PLAYER.DAT", "r+");
  press(ch, c.key);
  EXPECT_EQ(shown(ch), c.shown);
  EXPECT_THAT(last_output(), HasSubstr(kNotSaved));
  EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
  EXPECT_EQ(substate_of(ch), c.substate);
  if (c.substate == SUB_MENU && !c.reopened.empty()) {
    press(ch, c.place.menu_key);
    EXPECT_EQ(shown(ch), c.reopened) << "the activity is open again";
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RecordTrouble, ::testing::ValuesIn(kRefused),
                         [](const auto& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.what)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

class Trouble : public Scenario {
 protected:
  void TearDown() override {
    host::clear_file_faults_for_test();
    Scenario::TearDown();
  }
};

// A purchase whose payment is not stored never reaches the boon choice, so
// no boon can be had without paying; once the file takes updates again the
// purchase and the boon work as ever, and the gold is paid once.
TEST_F(Trouble, AnUnpaidPurchaseNeverReachesTheBoon) {
  PlayerRecord r = player();
  set(r, field::gold, 1000);
  set(r, field::gems, 5);
  const int ch = admit(r);
  press(ch, "m");
  EXPECT_EQ(shown(ch), (Tokens{"34", "35:Bob"}));
  host::fail_opens_for_test("PLAYER.DAT", "r+");
  queue_roll(6, 0);
  press(ch, "v");
  EXPECT_EQ(shown(ch), (Tokens{"8:Bob"}));
  EXPECT_EQ(substate_of(ch), SUB_MENU);
  host::clear_file_faults_for_test();
  press(ch, "g");  // the boon's key is no key of the main menu
  EXPECT_EQ(get(read_player(), field::gems), 5);
  shown(ch);

  press(ch, "m");
  EXPECT_EQ(shown(ch), (Tokens{"34", "35:Bob"}));
  queue_roll(6, 0);
  press(ch, "v");
  EXPECT_EQ(shown(ch), (Tokens{"37", "38:Bob"}));
  press(ch, "g");
  EXPECT_EQ(shown(ch), (Tokens{"39", "8:Bob"}));
  EXPECT_EQ(get(read_player(), field::gold), 900);
  EXPECT_EQ(get(read_player(), field::gems), 15);
}

// In the middle of Bob's visit his record is cut from the file or the file
// cannot be read, while the working copy holds Carl's record, loaded last
// by Carl's arrival on another channel. Nothing of Carl's is shown or
// written for Bob.
struct UnreadCase {
  const char* what;
  const char* menu_key;
  Tokens entered;
  Draws draws;
  const char* key;
};

TEST_F(Trouble, AnUnreadableRecordShowsNoOnesNumbers) {
  const UnreadCase cases[] = {
      {"D g drains", "d", {"9", "10:Bob"}, {{4, 1}}, "g"},
      {"D g raises a class counter", "d", {"9", "10:Bob"}, {{4, 0}}, "g"},
      {"T l adds experience", "t", {"20", "21:Bob"}, {{5, 0}, {4, 1}}, "l"},
      {"T b raises charm", "t", {"20", "21:Bob"}, {{5, 0}, {2, 0}}, "b"},
  };
  for (const bool cut : {true, false}) {
    for (const UnreadCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (cut ? ", record cut" : ", file unreadable"));
      PlayerRecord carl = player("Carl");
      set(carl, field::level, 9);
      set(carl, field::class_id, 1);
      set(carl, field::sex, 1);
      PlayerRecord bob = player("Bob");
      set(bob, field::level, 2);
      write_players({carl, bob});
      const int bob_ch = open("Ann");
      hand_over(bob_ch, 1);
      EXPECT_EQ(shown(bob_ch), (Tokens{"7", "8:Bob"}));
      press(bob_ch, c.menu_key);
      EXPECT_EQ(shown(bob_ch), c.entered);
      const int carl_ch = open("Cid");
      hand_over(carl_ch, 0);
      EXPECT_EQ(shown(carl_ch), (Tokens{"7", "8:Carl"}));

      if (cut) {
        write_file("GAME/PLAYER.DAT", read_file("GAME/PLAYER.DAT").substr(0, kPlayerRecordSize));
      } else {
        host::fail_opens_for_test("PLAYER.DAT", "r");
      }
      const std::string before = read_file("GAME/PLAYER.DAT");
      for (const auto& [n, result] : c.draws) queue_roll(n, result);
      press(bob_ch, c.key);
      EXPECT_EQ(shown(bob_ch), (Tokens{"8:Bob"}));
      EXPECT_THAT(last_output(), HasSubstr(kNotRead));
      EXPECT_THAT(last_output(), Not(HasSubstr(kNotSaved)));
      EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
      EXPECT_EQ(substate_of(bob_ch), SUB_MENU);
      host::clear_file_faults_for_test();
      press(bob_ch, c.menu_key);
      EXPECT_EQ(shown(bob_ch), c.entered) << "the activity is still open";
      end_visit(bob_ch);
      end_visit(carl_ch);
    }
  }
}

}  // namespace
}  // namespace obrix::test
