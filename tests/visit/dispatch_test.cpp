#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/api.h"
#include "support/scenario.h"
#include "visit/dispatch.h"
#include "visit/records.h"

namespace obrix {
namespace {

using Shown = std::vector<std::string>;

// Sub-states that no handler has: dispatch leaves them alone.
constexpr int16_t kForeign = 7;

// Channels put straight into a sub-state with hot keys on and a visit
// record naming a real player, as the arrival leaves them: dispatch is
// tested apart from the arrival, and no handler runs on the way in.
class Dispatch : public test::Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    write_players({player("Bob")});
  }
  int at(int16_t sub) {
    const int ch = open();
    VisitRecord& v = visit_records[ch];
    v = {};
    host::copy_bounded(v.player_name, "Bob", sizeof v.player_name);
    host::copy_bounded(v.game_name, "GAME\n", sizeof v.game_name);
    host::copy_bounded(v.player_file, test::kPlayerFile, sizeof v.player_file);
    pending_key[ch] = 0;
    rt().move_channel(ch, obrix_state(), kForeign);
    substate_of(ch) = sub;
    host::set_char_intercept(int16_t(ch), &capture_key);
    shown(ch);
    return ch;
  }
};

TEST_F(Dispatch, KeysArriveLowerCased) {
  const int ch = at(kForeign);
  const struct {
    char typed;
    char seen;
  } cases[] = {{'Q', 'q'}, {'q', 'q'}, {'D', 'd'}, {'Z', 'z'}, {'1', '1'}, {'?', '?'}};
  for (const auto& c : cases) {
    press(ch, std::string(1, c.typed));
    EXPECT_EQ(pending_key[ch], uint8_t(c.seen)) << c.typed;
  }
  EXPECT_TRUE(shown(ch).empty());
  EXPECT_EQ(last_output(), "QqDZ1?");  // the host's echo of each key; the module adds nothing

  // The menu's handler answers an upper-case key as its lower-case twin.
  for (const char* keys : {"Dd", "Tt", "Mm"}) {
    const int upper = at(SUB_MENU);
    const int lower = at(SUB_MENU);
    press(upper, std::string(1, keys[0]));
    press(lower, std::string(1, keys[1]));
    const Shown upper_shown = shown(upper);
    EXPECT_FALSE(upper_shown.empty()) << keys;
    EXPECT_EQ(upper_shown, shown(lower)) << keys;
    EXPECT_NE(substate_of(upper), SUB_MENU) << keys;
    EXPECT_EQ(substate_of(upper), substate_of(lower)) << keys;
    rt().hang_up(upper);
    rt().hang_up(lower);
  }
}

TEST_F(Dispatch, SlashAndDashEnterLineModeInEverySubstate) {
  const int16_t subs[] = {SUB_MENU,   SUB_D,      SUB_T,       SUB_M,
                          SUB_WEAPON, SUB_ARMOUR, SUB_T_OFFER, SUB_M_BOON};
  for (int16_t sub : subs) {
    for (const char* key : {"/", "-"}) {
      const int ch = at(sub);
      press(ch, key);
      EXPECT_EQ(shown(ch), Shown{"12"}) << sub << key;
      EXPECT_EQ(substate_of(ch), SUB_LINE) << sub << key;
      EXPECT_EQ(visit_records[ch].saved_substate, sub) << sub << key;
      EXPECT_EQ(pending_key[ch], 0) << sub << key;

      // Ordinary line input now: typed keys are not captured.
      press(ch, "d");
      EXPECT_EQ(pending_key[ch], 0) << sub << key;
      EXPECT_EQ(substate_of(ch), SUB_LINE) << sub << key;

      // The line ends: back to where the channel stood.
      press(ch, "\r");
      EXPECT_EQ(substate_of(ch), sub) << sub << key;
      EXPECT_EQ(pending_key[ch], 0) << sub << key;
      const Shown after = shown(ch);
      EXPECT_EQ(std::count(after.begin(), after.end(), "12"), 0) << sub << key;
      rt().hang_up(ch);
    }
  }
}

TEST_F(Dispatch, AnyLineEndsLineModeAndHotKeysReturn) {
  for (const char* line : {"", "hello", "/", "-", "D", "x y z"}) {
    const int ch = at(kForeign);
    press(ch, "/");
    ASSERT_EQ(shown(ch), Shown{"12"});
    ASSERT_EQ(substate_of(ch), SUB_LINE);
    press(ch, std::string(line) + "\r");
    EXPECT_EQ(substate_of(ch), kForeign) << '"' << line << '"';
    EXPECT_EQ(pending_key[ch], 0) << '"' << line << '"';
    EXPECT_TRUE(shown(ch).empty()) << '"' << line << '"';
    // The interceptor is back: one key, no Enter, reaches the dispatcher.
    press(ch, "K");
    EXPECT_EQ(pending_key[ch], 'k') << '"' << line << '"';
    rt().hang_up(ch);
  }
}

TEST_F(Dispatch, ArrivalDoesNotLookAtTheKey) {
  write_players({player()});
  const int ch = open();
  write_hand_over(ch, std::string(test::kGameName) + "\n0\n");
  pending_key[ch] = '/';  // a key left from before the hand-over
  move_to_obrix(ch);
  const Shown messages = shown(ch);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "12"), 0);
  EXPECT_NE(substate_of(ch), SUB_LINE);
}

TEST_F(Dispatch, SubstatesOutsideTheTableShowNothing) {
  for (int16_t sub : {int16_t(7), int16_t(49), int16_t(52), int16_t(99), int16_t(101),
                      int16_t(32000), int16_t(-1)}) {
    const int ch = at(sub);
    press(ch, "a");
    EXPECT_EQ(last_output(), "") << sub;
    shown(ch);
    EXPECT_EQ(last_output(), "a") << sub;  // the host's echo of the key; the module adds nothing
    EXPECT_EQ(substate_of(ch), sub);
    EXPECT_EQ(pending_key[ch], 'a') << sub;

    // Called directly, the input routine answers 1.
    host::current_channel = int16_t(ch);
    host::current_user = &rt().user(ch);
    EXPECT_EQ(dispatch_input(), 1) << sub;
    rt().hang_up(ch);
  }
}

TEST_F(Dispatch, CaptureKeyKeepsTheLowByteAndAnswersEnter) {
  EXPECT_EQ(capture_key(3, int16_t(0x141)), 13);
  EXPECT_EQ(pending_key[3], 'A');
  EXPECT_EQ(capture_key(255, 'z'), 13);
  EXPECT_EQ(pending_key[255], 'z');
  // Channels without a slot are answered, never stored.
  EXPECT_EQ(capture_key(256, 'x'), 13);
  EXPECT_EQ(capture_key(-1, 'x'), 13);
}

}  // namespace
}  // namespace obrix
