// Outcomes that change the player's record are told only once the change is
// stored: under a player file that refuses updates, and under a record that
// can no longer be read in the middle of a visit, every such action shows
// why nothing happened, leaves the file as it was and the activity open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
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
const Place kArmourOffer{"l", {}, {}, "", {}};

// Every action that changes the player's record.
struct TroubleCase {
  const char* what;
  Place place;
  Edit record;
  Draws draws;  // queued before the key
  const char* key;
  Tokens done;       // what the key shows when the change is stored
  Tokens shown;      // what it shows instead when the change cannot be stored
  int16_t substate;  // where the player stands then: the menu, or the open offer or choice
  // What it shows when the record cannot be read, if not `shown`.
  std::optional<Tokens> shown_unread = std::nullopt;
};

void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.what; }

void plain(PlayerRecord&) {}
Edit class_id(uint8_t id) {
  return [=](PlayerRecord& r) { set(r, field::class_id, id); };
}
Edit hit_points(int16_t value) {
  return [=](PlayerRecord& r) { set(r, field::hit_points, value); };
}
Edit word_107(int16_t value) {
  return [=](PlayerRecord& r) { set(r, field::word_107, value); };
}
Edit flag_180(int16_t value) {
  return [=](PlayerRecord& r) { set(r, field::flag_180, value); };
}

// clang-format off
const TroubleCase kActions[] = {
    {"D g drains", kPoolD, plain, {{4, 1}}, "g", {"17:9", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"D g raises a class counter", kPoolD, class_id(2), {{4, 0}}, "g", {"18:MYSTICAL", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"D t hurts", kPoolD, plain, {{2, 0}}, "t", {"15", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"D t gives two more fights", kPoolD, plain, {{2, 1}}, "t", {"16", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"D d heals", kPoolD, hit_points(5), {{4, 2}}, "d", {"14", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"T f raises the maximum", kFallsT, plain, {{5, 0}}, "f", {"28", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"T f lowers defence", kFallsT, plain, {{5, 1}}, "f", {"29", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"T b raises charm", kFallsT, plain, {{5, 0}, {2, 0}}, "b", {"30:MORE HANDSOME", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"T b clears word 107", kFallsT, word_107(7), {{5, 0}, {2, 1}}, "b", {"31", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"T l lowers strength", kFallsT, plain, {{5, 0}, {4, 0}}, "l", {"32", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"T l adds experience", kFallsT, plain, {{5, 0}, {4, 1}}, "l", {"33:90", "8:Bob"}, {"8:Bob"}, SUB_MENU},
    {"T offer sets the mark", kFallsOffer, flag_180(0), {}, "y", {"26", "8:Bob"}, {"25:Bob", "23"}, SUB_T_OFFER},
    {"T offer clears the mark", kFallsOffer, flag_180(1), {}, "\r", {"27", "8:Bob"}, {"25:Bob", "23"}, SUB_T_OFFER},
    {"M purchase", kLedgeM, plain, {{6, 0}}, "v", {"37", "38:Bob"}, {"8:Bob"}, SUB_MENU},
    {"M boon", kBoonChoice, plain, {}, "g", {"39", "8:Bob"}, {"58", "38:Bob"}, SUB_M_BOON},
    {"weapon trade", kWeaponOffer, plain, {}, "y", {"49:Dagger|Stick", "8:Bob"}, {"46:Dagger", "47:Stick"},
     SUB_WEAPON, Tokens{}},
    {"armour trade", kArmourOffer, plain, {}, "y", {"56:Heavy Coat|Coat", "8:Bob"}, {"52:Heavy Coat", "53:Coat"},
     SUB_ARMOUR, Tokens{}},
};
// clang-format on

// How the player file fails: it cannot be read (so nothing can be loaded),
// or it can be read but not opened for update (so nothing can be saved).
enum class Fault { kLoad, kSave };

class RecordTrouble : public Scenario,
                      public ::testing::WithParamInterface<std::tuple<TroubleCase, Fault>> {
 protected:
  // Leads Bob's visit from the main menu to where the case's action is
  // taken.
  void lead(int ch, const TroubleCase& c) {
    if (c.place.entered.empty()) {  // an offer of the main menu, one row up
      queue_roll(12, 0);
      queue_roll(0, 0);
      press(ch, c.place.menu_key);
      EXPECT_EQ(shown(ch).size(), 2u) << last_output();
      return;
    }
    press(ch, c.place.menu_key);
    EXPECT_EQ(shown(ch), c.place.entered);
    for (const auto& [n, result] : c.place.lead_draws) queue_roll(n, result);
    if (*c.place.lead_keys != '\0') {
      press(ch, c.place.lead_keys);
      EXPECT_EQ(shown(ch), c.place.led);
    }
  }
  void TearDown() override {
    host::clear_file_faults_for_test();
    Scenario::TearDown();
  }
};

// The failure is told, no outcome is announced, the file is left as it
// was, and the activity (or the offer, or the boon choice) stays open: once
// the file can be used again, the same action succeeds.
TEST_P(RecordTrouble, AFailedLoadOrSaveChangesNothingAndLeavesTheActionOpen) {
  const auto& [c, fault] = GetParam();
  PlayerRecord r = player();
  set(r, field::gold, 200000);
  set(r, field::level, 3);
  c.record(r);
  const int ch = admit(r);
  lead(ch, c);
  const std::string before = read_file("GAME/PLAYER.DAT");

  for (const auto& [n, result] : c.draws) queue_roll(n, result);
  host::fail_opens_for_test("PLAYER.DAT", fault == Fault::kLoad ? "r" : "r+");
  press(ch, c.key);
  const Tokens& expected = fault == Fault::kLoad && c.shown_unread ? *c.shown_unread : c.shown;
  EXPECT_EQ(shown(ch), expected);
  EXPECT_THAT(last_output(), HasSubstr(fault == Fault::kLoad ? kNotRead : kNotSaved));
  EXPECT_THAT(last_output(), Not(HasSubstr(fault == Fault::kLoad ? kNotSaved : kNotRead)));
  EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
  EXPECT_EQ(substate_of(ch), c.substate);

  host::clear_file_faults_for_test();
  if (c.substate == SUB_MENU) lead(ch, c);
  // A draw made after the load was not made when the load failed: it is
  // still queued for the retry.
  if (random_left() == 0) {
    for (const auto& [n, result] : c.draws) queue_roll(n, result);
  }
  press(ch, c.key);
  EXPECT_EQ(shown(ch), c.done);
  EXPECT_NE(read_file("GAME/PLAYER.DAT"), before);
  EXPECT_EQ(random_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Actions, RecordTrouble,
                         ::testing::Combine(::testing::ValuesIn(kActions),
                                            ::testing::Values(Fault::kLoad, Fault::kSave)),
                         [](const auto& info) {
                           std::string name;
                           for (const char ch : std::string(std::get<0>(info.param).what))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name + (std::get<1>(info.param) == Fault::kLoad ? "_load_fails"
                                                                                  : "_save_fails");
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
