// Activity D through the real runtime: scripted draws, the messages shown and
// the player file's bytes afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "player/record.h"
#include "support/scenario.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

using Tokens = std::vector<std::string>;
using Edit = std::function<void(PlayerRecord&)>;

class ActivityD : public Scenario {
 protected:
  // Bob's record alone in the file, his visit standing in activity D.
  int enter(const PlayerRecord& r) {
    const int ch = admit(r);
    press(ch, "d");
    EXPECT_EQ(shown(ch), (Tokens{"9", "10:Bob"}));
    return ch;
  }
  std::string file() const { return read_file("GAME/PLAYER.DAT"); }
  void expect_closed(int ch) { Scenario::expect_closed(ch, "d"); }
};

// One action with one scripted draw: the record before, the messages, the
// change the action makes and whether it writes the record at all.
struct ActionCase {
  const char* what;
  Edit before;
  const char* key;
  int draw_n;
  int draw;
  Tokens messages;
  Edit change;
  bool writes;
};

void no_change(PlayerRecord&) {}
Edit level_and_max(int16_t level, int16_t max) {
  return [=](PlayerRecord& r) {
    set(r, field::level, level);
    set(r, field::hit_points_max, max);
  };
}
Edit hit_points_1_max(int16_t max) {
  return [=](PlayerRecord& r) {
    set(r, field::hit_points, 1);
    set(r, field::hit_points_max, max);
  };
}
Edit class_and_counter(uint8_t id, int counter, uint8_t value) {
  return [=](PlayerRecord& r) {
    set(r, field::class_id, id);
    class_counter(r, counter) = value;
  };
}

// clang-format off
const ActionCase kActions[] = {
    {"g at level 3 takes 9 from a maximum of 19", level_and_max(3, 19), "g", 4, 1,
     {"17:9", "8:Bob"}, hit_points_1_max(10), true},
    {"g at level 3 leaves a maximum of 18", level_and_max(3, 18), "g", 4, 3, {"17:9", "8:Bob"},
     hit_points_1_max(18), true},
    {"g with the top draw counts as not 0", level_and_max(3, 19), "G", 4, 4, {"17:9", "8:Bob"},
     hit_points_1_max(10), true},
    {"g at level 100 takes 10000 from exactly 10010", level_and_max(100, 10010), "g", 4, 2,
     {"17:10000", "8:Bob"}, hit_points_1_max(10), true},
    {"g at level 181 squares to 32761", level_and_max(181, 32767), "g", 4, 1,
     {"17:32761", "8:Bob"}, hit_points_1_max(32767), true},
    {"g at level 182 shows and applies 32767", level_and_max(182, 32767), "g", 4, 1,
     {"17:32767", "8:Bob"}, hit_points_1_max(32767), true},
    {"g at level -200 shows and applies 32767", level_and_max(-200, 32767), "g", 4, 1,
     {"17:32767", "8:Bob"}, hit_points_1_max(32767), true},
    {"g class 1 raises the first counter", class_and_counter(1, 0, 7), "g", 4, 0,
     {"18:DEATH KNIGHT", "8:Bob"}, [](PlayerRecord& r) { class_counter(r, 0) = 8; }, true},
    {"g class 2 raises the second counter", class_and_counter(2, 1, 0), "g", 4, 0,
     {"18:MYSTICAL", "8:Bob"}, [](PlayerRecord& r) { class_counter(r, 1) = 1; }, true},
    {"g class 3 raises the third counter", class_and_counter(3, 2, 254), "g", 4, 0,
     {"18:THIEVING", "8:Bob"}, [](PlayerRecord& r) { class_counter(r, 2) = 255; }, true},
    {"g class counter at 255 stays", class_and_counter(3, 2, 255), "g", 4, 0,
     {"18:THIEVING", "8:Bob"}, no_change, true},
    {"g class 0 rewrites the record unchanged", class_and_counter(0, 0, 5), "g", 4, 0, {"8:Bob"},
     no_change, true},
    {"g class 4 rewrites the record unchanged", class_and_counter(4, 0, 5), "g", 4, 0, {"8:Bob"},
     no_change, true},
    {"t with 0 drops hit points to 1", no_change, "t", 2, 0, {"15", "8:Bob"},
     [](PlayerRecord& r) { set(r, field::hit_points, 1); }, true},
    {"t otherwise gives two more fights", no_change, "T", 2, 1, {"16", "8:Bob"},
     [](PlayerRecord& r) { set(r, field::fights_left, 12); }, true},
    {"t fights stop at 32767", [](PlayerRecord& r) { set(r, field::fights_left, 32766); }, "t",
     2, 2, {"16", "8:Bob"}, [](PlayerRecord& r) { set(r, field::fights_left, 32767); }, true},
    {"d with 0 leaves the file alone", no_change, "d", 4, 0, {"13", "8:Bob"}, no_change, false},
    {"d otherwise restores hit points", level_and_max(1, 31), "D", 4, 2, {"14", "8:Bob"},
     [](PlayerRecord& r) { set(r, field::hit_points, 31); }, true},
};
// clang-format on

TEST_F(ActivityD, EachActionShowsItsOutcomeChangesTheRecordAndClosesTheActivity) {
  for (const ActionCase& c : kActions) {
    SCOPED_TRACE(c.what);
    PlayerRecord r = player();
    c.before(r);
    const int ch = enter(r);
    const WriteWatch file_watch = watch();
    queue_roll(c.draw_n, c.draw);
    press(ch, c.key);
    EXPECT_EQ(shown(ch), c.messages);
    EXPECT_EQ(random_left(), 0u) << "the action draws once";
    PlayerRecord expected = r;
    c.change(expected);
    EXPECT_EQ(bytes_of(read_player()), bytes_of(expected));
    EXPECT_EQ(file_watch.written(), c.writes);
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    expect_closed(ch);
    end_visit(ch);
  }
}

// The odds of each action: the largest word whose roll(n) is 0 and the
// smallest whose roll(n) is 1 fall on the two sides of the outcome, so an
// action that drew roll(n - 1) or roll(n + 1) would show the other outcome
// for one of them.
TEST_F(ActivityD, EachActionsOddsAreItsDraws) {
  const struct {
    const char* key;
    int n;
    const char* at_0;       // the first message when roll(n) is 0
    const char* otherwise;  // and when it is 1
  } cases[] = {
      {"g", 4, "18:DEATH KNIGHT", "17:1"},
      {"t", 2, "15", "16"},
      {"d", 4, "13", "14"},
  };
  for (const auto& c : cases) {
    const std::pair<int16_t, const char*> sides[] = {{last_word_for_roll(c.n, 0), c.at_0},
                                                     {word_for_roll(c.n, 1), c.otherwise}};
    for (const auto& [word, message] : sides) {
      SCOPED_TRACE(testing::Message() << c.key << " with the word " << word);
      PlayerRecord r = player();
      set(r, field::class_id, 1);
      const int ch = enter(r);
      queue_word(word);
      press(ch, c.key);
      EXPECT_EQ(shown(ch), (Tokens{message, "8:Bob"}));
      EXPECT_EQ(random_left(), 0u);
      end_visit(ch);
    }
  }
}

TEST_F(ActivityD, KeysThatStayShowTheirTextAndThePrompt) {
  const PlayerRecord r = player();
  const int ch = enter(r);
  const WriteWatch file_watch = watch();
  const struct {
    const char* keys;
    Tokens messages;
  } cases[] = {
      {"?", {"9", "10:Bob"}},
      {"x", {"11", "10:Bob"}},
      {"1", {"11", "10:Bob"}},
      {"/\r", {"12", "10:Bob"}},  // after line mode the call carries no key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    press(ch, c.keys);
    EXPECT_EQ(shown(ch), c.messages);
    EXPECT_EQ(substate_of(ch), SUB_D);
  }
  EXPECT_FALSE(file_watch.written());
  EXPECT_EQ(random_left(), 0u);
}

TEST_F(ActivityD, LeavingBeforeActingKeepsTheActivityOpen) {
  for (const char* leave : {"n", "N", "\r"}) {
    SCOPED_TRACE(leave);
    const int ch = enter(player());
    const WriteWatch file_watch = watch();
    press(ch, leave);
    EXPECT_EQ(shown(ch), (Tokens{"7", "8:Bob"}));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    press(ch, "d");
    EXPECT_EQ(shown(ch), (Tokens{"9", "10:Bob"}));
    EXPECT_FALSE(file_watch.written());
    end_visit(ch);
  }
}

// A record that can no longer be read whole is not written, yet the visit
// goes on with the action's messages.
// Nothing happened, so no outcome is told and the activity stays open.
TEST_F(ActivityD, ARecordCutShortIsNotWritten) {
  const int ch = enter(player());
  const std::string cut = file().substr(0, 100);
  write_file("GAME/PLAYER.DAT", cut);
  queue_roll(2, 0);
  press(ch, "t");
  EXPECT_EQ(shown(ch), (Tokens{"8:Bob"}));
  EXPECT_THAT(last_output(),
              ::testing::HasSubstr("\n  Error:  Could not read your player record.\n\n"));
  EXPECT_EQ(file(), cut);
  press(ch, "d");
  EXPECT_EQ(shown(ch), (Tokens{"9", "10:Bob"}));
}

}  // namespace
}  // namespace obrix::test
