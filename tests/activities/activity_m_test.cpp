// Activity M and the boon choice through the real runtime: the price paid
// at purchase, the draw kept for the boon, the messages and the record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/files/file_names.h"
#include "player/record.h"
#include "support/file_faults.h"
#include "support/scenario.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

using Tokens = std::vector<std::string>;

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

class ActivityM : public Scenario {
 protected:
  // Bob's record alone in the file, his visit standing in activity M.
  int enter(const PlayerRecord& r) {
    const int ch = admit(r);
    press(ch, "m");
    EXPECT_EQ(shown(ch), (Tokens{"34", "35:Bob"}));
    return ch;
  }
  // In the boon choice after paying for `try_key` with the draw given.
  int bought(const PlayerRecord& r, const char* try_key, int draw_n, int draw) {
    const int ch = enter(r);
    queue_roll(draw_n, draw);
    press(ch, try_key);
    EXPECT_EQ(shown(ch), (Tokens{"37", "38:Bob"}));
    EXPECT_EQ(substate_of(ch), SUB_M_BOON);
    return ch;
  }
  static PlayerRecord with_gold(int32_t gold) {
    PlayerRecord r = player();
    set(r, field::gold, gold);
    return r;
  }
  void expect_closed(int ch) { Scenario::expect_closed(ch, "m"); }
};

// Whether the player's gold pays for the try: all 32 bits count, and
// negative gold pays for nothing. One runtime per case, so that a draw left
// queued shows that nothing was drawn.
struct PayCase {
  const char* key;
  int draw_n;  // the try's draw when it is bought
  int32_t gold;
  bool pays;
  int32_t gold_after;
};

// clang-format off
const PayCase kPayCases[] = {
    {"v", 6, 100, true, 0},         {"v", 6, 99, false, 99},
    {"m", 4, 5000, true, 0},        {"M", 4, 4999, false, 4999},
    {"g", 2, 50000, true, 0},       {"g", 2, 49999, false, 49999},
    {"G", 2, 70000, true, 20000},   {"v", 6, 65636, true, 65536},
    {"m", 4, kMax32, true, kMax32 - 5000},
    {"v", 6, 0, false, 0},          {"v", 6, -1, false, -1},
    {"g", 2, kMin32, false, kMin32}, {"v", 6, -65436, false, -65436},
};
// clang-format on

class Purchase : public ActivityM, public testing::WithParamInterface<PayCase> {};

TEST_P(Purchase, GoldPaysForATryOnlyWhenItCoversThePrice) {
  const PayCase& c = GetParam();
  const PlayerRecord r = with_gold(c.gold);
  const int ch = enter(r);
  const WriteWatch file_watch = watch();
  queue_roll(c.draw_n, 1);
  press(ch, c.key);
  PlayerRecord expected = r;
  set(expected, field::gold, c.gold_after);
  EXPECT_EQ(bytes_of(read_player()), bytes_of(expected));
  EXPECT_EQ(file_watch.written(), c.pays);
  if (c.pays) {
    EXPECT_EQ(shown(ch), (Tokens{"37", "38:Bob"}));
    EXPECT_EQ(random_left(), 0u) << "the try's chance is drawn";
    EXPECT_EQ(substate_of(ch), SUB_M_BOON);
  } else {
    EXPECT_EQ(shown(ch), (Tokens{"36", "8:Bob"}));
    EXPECT_EQ(random_left(), 1u) << "nothing is drawn";
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    expect_closed(ch);
  }
}

INSTANTIATE_TEST_SUITE_P(Tries, Purchase, testing::ValuesIn(kPayCases),
                         [](const testing::TestParamInfo<PayCase>& info) {
                           const int64_t gold = info.param.gold;
                           return std::string(info.param.key) + (gold < 0 ? "_minus_" : "_") +
                                  std::to_string(gold < 0 ? -gold : gold);
                         });

// A record that can no longer be read whole pays for nothing, even when
// the working copy still holds another record's gold.
TEST_F(ActivityM, AnUnreadableRecordPaysForNothing) {
  const int ch = enter(with_gold(100000));
  const std::string cut = read_file("GAME/PLAYER.DAT").substr(0, 100);
  write_file("GAME/PLAYER.DAT", cut);
  queue_roll(6, 0);
  press(ch, "v");
  EXPECT_EQ(shown(ch), (Tokens{"8:Bob"}));
  EXPECT_THAT(last_output(),
              ::testing::HasSubstr("\n  Error:  Could not read your player record.\n\n"));
  EXPECT_EQ(random_left(), 1u) << "nothing is drawn";
  EXPECT_EQ(read_file("GAME/PLAYER.DAT"), cut);
  press(ch, "m");  // nothing was bought: the activity is still open
  EXPECT_EQ(shown(ch), (Tokens{"34", "35:Bob"}));
}

// The odds of each try: the largest word whose roll(n) is 0 and the
// smallest whose roll(n) is 1 fall on the two sides of the boon, so a try
// that drew roll(n - 1) or roll(n + 1) would grant or refuse it for one of
// them.
TEST_F(ActivityM, EachTrysOddsAreItsDraw) {
  const struct {
    const char* key;
    int n;
  } cases[] = {{"v", 6}, {"m", 4}, {"g", 2}};
  for (const auto& c : cases) {
    const std::pair<int16_t, const char*> sides[] = {{last_word_for_roll(c.n, 0), "39"},
                                                     {word_for_roll(c.n, 1), "45"}};
    for (const auto& [word, message] : sides) {
      SCOPED_TRACE(testing::Message() << c.key << " with the word " << word);
      const int ch = enter(with_gold(100000));
      queue_word(word);
      press(ch, c.key);
      EXPECT_EQ(shown(ch), (Tokens{"37", "38:Bob"}));
      EXPECT_EQ(random_left(), 0u);
      press(ch, "g");
      EXPECT_EQ(shown(ch), (Tokens{message, "8:Bob"}));
      end_visit(ch);
    }
  }
}

// A try whose draw came out 0 grants whichever boon is chosen; the gold
// stays paid either way.
TEST_F(ActivityM, AGrantedBoonRaisesItsField) {
  // clang-format off
  const struct {
    const char* try_key;
    int draw_n;
    int32_t price;
    const char* boon;
    Int16Field f;
    int16_t before;
    int16_t after;
    const char* message;
  } cases[] = {
      {"v", 6, 100, "g", field::gems, 3, 13, "39"},
      {"m", 4, 5000, "s", field::strength, 10, 15, "40"},
      {"g", 2, 50000, "D", field::defence, 10, 20, "41"},
      {"v", 6, 100, "c", field::charm, -2, 3, "42"},
      {"v", 6, 100, "k", field::word_210, 0, 1, "43"},
      {"v", 6, 100, "f", field::fights_left, 10, 13, "44"},
      {"v", 6, 100, "g", field::gems, 32760, 32767, "39"},
      {"v", 6, 100, "s", field::strength, 32767, 32767, "40"},
      {"v", 6, 100, "k", field::word_210, 32767, 32767, "43"},
      {"v", 6, 100, "f", field::fights_left, 32765, 32767, "44"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.try_key << " then " << c.boon << " from " << c.before);
    PlayerRecord r = with_gold(60000);
    set(r, c.f, c.before);
    const int ch = bought(r, c.try_key, c.draw_n, 0);
    press(ch, c.boon);
    EXPECT_EQ(shown(ch), (Tokens{c.message, "8:Bob"}));
    PlayerRecord expected = r;
    set(expected, field::gold, 60000 - c.price);
    set(expected, c.f, c.after);
    EXPECT_EQ(bytes_of(read_player()), bytes_of(expected));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    expect_closed(ch);
    end_visit(ch);
  }
}

TEST_F(ActivityM, AFailedTryGrantsNoBoon) {
  const struct {
    const char* try_key;
    int draw_n;
    int draw;
  } tries[] = {{"v", 6, 1}, {"v", 6, 6}, {"m", 4, 4}, {"g", 2, 1}, {"g", 2, 2}};
  for (const auto& t : tries) {
    for (const char* boon : {"g", "s", "d", "c", "k", "f"}) {
      SCOPED_TRACE(testing::Message() << t.try_key << " drew " << t.draw << ", boon " << boon);
      const int ch = bought(with_gold(50000), t.try_key, t.draw_n, t.draw);
      const std::string paid = read_file("GAME/PLAYER.DAT");
      const WriteWatch file_watch = watch();
      press(ch, boon);
      EXPECT_EQ(shown(ch), (Tokens{"45", "8:Bob"}));
      EXPECT_EQ(read_file("GAME/PLAYER.DAT"), paid);
      EXPECT_FALSE(file_watch.written());
      EXPECT_EQ(substate_of(ch), SUB_MENU);
      expect_closed(ch);
      end_visit(ch);
    }
  }
}

// Only a boon leads out of the choice; the purchase's draw outlives every
// other key.
TEST_F(ActivityM, TheBoonChoiceKeepsThePlayerAndTheDraw) {
  const int ch = bought(with_gold(100), "v", 6, 0);
  const WriteWatch file_watch = watch();
  const struct {
    const char* keys;
    Tokens messages;
  } cases[] = {
      {"n", {"11", "38:Bob"}},
      {"x", {"11", "38:Bob"}},
      {"?", {"37", "38:Bob"}},
      {"\r", {"38:Bob"}},
      {"/\r", {"12", "38:Bob"}},
      {"q", {"11", "38:Bob"}},  // "q" leaves only a boon that could not be stored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.keys[0]));
    press(ch, c.keys);
    EXPECT_EQ(shown(ch), c.messages);
    EXPECT_EQ(substate_of(ch), SUB_M_BOON);
  }
  EXPECT_FALSE(file_watch.written());
  press(ch, "c");
  EXPECT_EQ(shown(ch), (Tokens{"42", "8:Bob"}));
  EXPECT_EQ(get(read_player(), field::charm), 5);
}

// A boon won but not stored keeps the choice open, and says that "q" leaves
// it: the player may try again, or go back to the menu without the boon,
// the gold paid and activity M closed.
TEST_F(ActivityM, ABoonThatCannotBeStoredMayBeLeftWithQ) {
  for (const char* unwritable : {"r+", "r"}) {
    SCOPED_TRACE(unwritable);
    const int ch = bought(with_gold(100), "v", 6, 0);
    const std::string paid = read_file("GAME/PLAYER.DAT");
    host::fail_opens_for_test("PLAYER.DAT", unwritable);
    press(ch, "g");
    EXPECT_EQ(shown(ch), (Tokens{"58", "38:Bob"}));
    EXPECT_EQ(substate_of(ch), SUB_M_BOON);
    host::clear_file_faults_for_test();
    press(ch, "x");  // other keys still keep the choice
    EXPECT_EQ(shown(ch), (Tokens{"11", "38:Bob"}));
    press(ch, "Q");
    EXPECT_EQ(shown(ch), (Tokens{"8:Bob"}));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    EXPECT_EQ(read_file("GAME/PLAYER.DAT"), paid);
    EXPECT_EQ(get(read_player(), field::gold), 0);
    expect_closed(ch);
    end_visit(ch);
  }
}

TEST_F(ActivityM, KeysBeforeBuyingStayOrLeaveWithoutPaying) {
  const int ch = enter(with_gold(100));
  const WriteWatch file_watch = watch();
  const struct {
    const char* keys;
    Tokens messages;
  } stay[] = {{"?", {"34", "35:Bob"}}, {"x", {"11", "35:Bob"}}, {"/\r", {"12", "35:Bob"}}};
  for (const auto& c : stay) {
    SCOPED_TRACE(c.keys);
    press(ch, c.keys);
    EXPECT_EQ(shown(ch), c.messages);
    EXPECT_EQ(substate_of(ch), SUB_M);
  }
  for (const char* leave : {"n", "N", "\r"}) {
    SCOPED_TRACE(int(leave[0]));
    press(ch, leave);
    EXPECT_EQ(shown(ch), (Tokens{"7", "8:Bob"}));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    press(ch, "m");
    EXPECT_EQ(shown(ch), (Tokens{"34", "35:Bob"}));
  }
  EXPECT_FALSE(file_watch.written());
  EXPECT_EQ(random_left(), 0u);
}

}  // namespace
}  // namespace obrix::test
