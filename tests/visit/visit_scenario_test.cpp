// One whole visit through OBRIX.so as the host loads it from host.toml: the
// arrival, the menu, both offers, a trade, line mode and the hand-back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scenario.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class VisitScenarioTest : public Scenario {
 protected:
  VisitScenarioTest() { load_from_host_toml = true; }
};

TEST_F(VisitScenarioTest, PlaysAWholeVisit) {
  EXPECT_THAT(rt().module_names(), Contains("Glimmerwell"));
  // The library serves the visit, not the copy of the module linked into
  // this test, which is never started.
  EXPECT_EQ(visit_records, nullptr);

  PlayerRecord bob = player("`0Bob");
  set(bob, field::weapon_number, 3);
  set_text(bob, field::weapon_name, "Short Sword");
  set(bob, field::armour_number, 2);
  set_text(bob, field::armour_name, "Heavy Coat");
  set(bob, field::strength, 40);
  set(bob, field::defence, 12);
  write_players({player("Someone"), bob});
  const std::string bob_name = "\x1b[1;32mBob";

  const int ch = open("Ann");
  hand_over(ch, 1);
  EXPECT_THAT(shown(ch), ElementsAre("7", "8:" + bob_name));
  EXPECT_FALSE(exists("TEMP" + std::to_string(ch) + ".TMP"));

  press(ch, "?");
  EXPECT_THAT(shown(ch), ElementsAre("7", "8:" + bob_name));

  // The weapon offer, one row up, taken.
  queue_roll(12, 0);
  queue_roll(2, 1);
  press(ch, "C");
  EXPECT_THAT(shown(ch), ElementsAre("46:Long Sword", "47:Short Sword"));
  press(ch, "/");  // a line of ordinary input in the middle of the offer
  EXPECT_THAT(shown(ch), ElementsAre("12"));
  press(ch, "hello\r");
  EXPECT_THAT(shown(ch), ElementsAre("47:Short Sword"));
  press(ch, "y");
  EXPECT_THAT(shown(ch), ElementsAre("49:Long Sword|Short Sword", "8:" + bob_name));

  // The armour offer, one row down, declined.
  queue_roll(12, 4);
  queue_roll(1, 0);
  press(ch, "l");
  EXPECT_THAT(shown(ch), ElementsAre("52:Coat", "53:Heavy Coat"));
  press(ch, "\r");
  EXPECT_THAT(shown(ch), ElementsAre("55:Coat", "8:" + bob_name));
  press(ch, "c");
  EXPECT_THAT(shown(ch), ElementsAre("19", "8:" + bob_name));
  EXPECT_EQ(random_left(), 0u);

  press(ch, "q");
  EXPECT_THAT(shown(ch), IsEmpty());
  ASSERT_EQ(game_calls().size(), 1u);
  EXPECT_EQ(game_calls()[0].channel, ch);
  EXPECT_EQ(game_calls()[0].state, game_state());
  EXPECT_EQ(game_calls()[0].substate, kGameReturnSubstate);

  PlayerRecord expected = bob;
  set(expected, field::weapon_number, 4);
  set_text(expected, field::weapon_name, "Long Sword");
  expected.bytes[field::weapon_name.offset + 11] = 0;
  set(expected, field::strength, 50);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_player(1).bytes), kPlayerRecordSize),
            std::string(reinterpret_cast<const char*>(expected.bytes), kPlayerRecordSize));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_player(0).bytes), kPlayerRecordSize),
            std::string(reinterpret_cast<const char*>(player("Someone").bytes), kPlayerRecordSize));
  EXPECT_EQ(read_file("obrix.dat"), "AnnGAME\n");

  // Back the same day: turned away.
  hand_over(ch, 1);
  EXPECT_THAT(shown(ch), ElementsAre("4"));
  EXPECT_EQ(game_calls().size(), 2u);
}

}  // namespace
}  // namespace obrix::test
