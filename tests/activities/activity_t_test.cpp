// Activity T and its offer through the real runtime: scripted draws, the
// messages shown and the player file's bytes afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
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
using Draws = std::vector<std::pair<int, int>>;  // roll(n) gives result, in order

class ActivityT : public Scenario {
 protected:
  // Bob's record alone in the file, his visit standing in activity T.
  int enter(const PlayerRecord& r) {
    const int ch = admit(r);
    press(ch, "t");
    EXPECT_EQ(shown(ch), (Tokens{"20", "21:Bob"}));
    return ch;
  }
  // In activity T, "f" with the draw that makes the offer.
  int offered(const PlayerRecord& r) {
    const int ch = enter(r);
    queue_roll(5, 4);
    press(ch, "f");
    EXPECT_EQ(shown(ch), (Tokens{"22:Bob", "23"}));
    EXPECT_EQ(substate_of(ch), SUB_T_OFFER);
    return ch;
  }
  void queue(const Draws& draws) {
    for (const auto& [n, result] : draws) queue_roll(n, result);
  }
  void expect_closed(int ch) { Scenario::expect_closed(ch, "t"); }
};

void no_change(PlayerRecord&) {}
Edit with(Int16Field f, int16_t v) {
  return [=](PlayerRecord& r) { set(r, f, v); };
}
Edit with(Int32Field f, int32_t v) {
  return [=](PlayerRecord& r) { set(r, f, v); };
}
Edit with(UInt8Field f, uint8_t v) {
  return [=](PlayerRecord& r) { set(r, f, v); };
}
Edit both(Edit a, Edit b) {
  return [=](PlayerRecord& r) {
    a(r);
    b(r);
  };
}

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// One action that closes the activity: every draw of the call (roll(5)
// first), the messages and the change to the record.
struct ActionCase {
  const char* what;
  Edit before;
  const char* key;
  Draws draws;
  Tokens messages;
  Edit change;
  bool writes;
};

// clang-format off
const ActionCase kActions[] = {
    {"f with 0 raises the maximum by 2", no_change, "f", {{5, 0}}, {"28", "8:Bob"},
     with(field::hit_points_max, 22), true},
    {"f with 0 at 32767 stays", with(field::hit_points_max, 32766), "F", {{5, 0}}, {"28", "8:Bob"},
     with(field::hit_points_max, 32767), true},
    {"f with 1 lowers defence 3 to 1", with(field::defence, 3), "f", {{5, 1}}, {"29", "8:Bob"},
     with(field::defence, 1), true},
    {"f with 2 leaves defence 2 unwritten", with(field::defence, 2), "f", {{5, 2}}, {"29", "8:Bob"},
     no_change, false},
    {"f with 3 leaves a negative defence", with(field::defence, -5), "f", {{5, 3}}, {"29", "8:Bob"},
     no_change, false},
    {"f with the top draw 5 lowers defence", no_change, "f", {{5, 5}}, {"29", "8:Bob"},
     with(field::defence, 8), true},
    {"b with 0 makes him more handsome", both(with(field::sex, 0), with(field::charm, 4)), "b",
     {{5, 4}, {2, 0}}, {"30:MORE HANDSOME", "8:Bob"}, with(field::charm, 5), true},
    {"b with 0 makes her prettier", with(field::sex, 1), "B", {{5, 0}, {2, 0}},
     {"30:PRETTIER", "8:Bob"}, with(field::charm, 1), true},
    {"b tells any sex but 0 apart", with(field::sex, 200), "b", {{5, 2}, {2, 0}},
     {"30:PRETTIER", "8:Bob"}, with(field::charm, 1), true},
    {"b charm at 32767 stays", with(field::charm, 32767), "b", {{5, 1}, {2, 0}},
     {"30:MORE HANDSOME", "8:Bob"}, no_change, true},
    {"b otherwise clears word 107", with(field::word_107, 1234), "b", {{5, 1}, {2, 1}},
     {"31", "8:Bob"}, with(field::word_107, 0), true},
    {"b with the top draw clears word 107", with(field::word_107, -1), "b", {{5, 3}, {2, 2}},
     {"31", "8:Bob"}, with(field::word_107, 0), true},
    {"l with 0 lowers strength 3 to 1", with(field::strength, 3), "l", {{5, 0}, {4, 0}},
     {"32", "8:Bob"}, with(field::strength, 1), true},
    {"l with 0 leaves strength 2 unwritten", with(field::strength, 2), "l", {{5, 4}, {4, 0}},
     {"32", "8:Bob"}, no_change, false},
    {"l at level 4 adds 160", both(with(field::level, 4), with(field::experience, 1000)), "L",
     {{5, 1}, {4, 1}}, {"33:160", "8:Bob"}, with(field::experience, 1160), true},
    {"l at level 57 adds 32490", with(field::level, 57), "l", {{5, 1}, {4, 4}},
     {"33:32490", "8:Bob"}, with(field::experience, 32490), true},
    {"l at level 58 shows and adds 32767", with(field::level, 58), "l", {{5, 1}, {4, 2}},
     {"33:32767", "8:Bob"}, with(field::experience, 32767), true},
    {"l at level -300 shows and adds 32767", with(field::level, -300), "l", {{5, 1}, {4, 3}},
     {"33:32767", "8:Bob"}, with(field::experience, 32767), true},
    {"l onto negative experience", both(with(field::level, 4), with(field::experience, -100)), "l",
     {{5, 1}, {4, 1}}, {"33:160", "8:Bob"}, with(field::experience, 60), true},
    {"l experience stops at the 32-bit limit",
     both(with(field::level, 4), with(field::experience, kMax32 - 10)), "l", {{5, 1}, {4, 1}},
     {"33:160", "8:Bob"}, with(field::experience, kMax32), true},
};
// clang-format on

TEST_F(ActivityT, EachActionShowsItsOutcomeChangesTheRecordAndClosesTheActivity) {
  for (const ActionCase& c : kActions) {
    SCOPED_TRACE(c.what);
    PlayerRecord r = player();
    c.before(r);
    const int ch = enter(r);
    const WriteWatch file_watch = watch();
    queue(c.draws);
    press(ch, c.key);
    EXPECT_EQ(shown(ch), c.messages);
    EXPECT_EQ(random_left(), 0u) << "every draw of the call is made";
    PlayerRecord expected = r;
    c.change(expected);
    EXPECT_EQ(bytes_of(read_player()), bytes_of(expected));
    EXPECT_EQ(file_watch.written(), c.writes);
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    expect_closed(ch);
    end_visit(ch);
  }
}

// The odds of "b" and "l": the largest word whose roll(n) is 0 and the
// smallest whose roll(n) is 1 fall on the two sides of the outcome, so an
// action that drew roll(n - 1) or roll(n + 1) would show the other outcome
// for one of them. (Every call draws its roll(5) first.)
TEST_F(ActivityT, EachActionsOddsAreItsDraws) {
  const struct {
    const char* key;
    int n;
    const char* at_0;       // the first message when roll(n) is 0
    const char* otherwise;  // and when it is 1
  } cases[] = {
      {"b", 2, "30:MORE HANDSOME", "31"},
      {"l", 4, "32", "33:10"},
  };
  for (const auto& c : cases) {
    const std::pair<int16_t, const char*> sides[] = {{last_word_for_roll(c.n, 0), c.at_0},
                                                     {word_for_roll(c.n, 1), c.otherwise}};
    for (const auto& [word, message] : sides) {
      SCOPED_TRACE(testing::Message() << c.key << " with the word " << word);
      const int ch = enter(player());
      queue_roll(5, 1);
      queue_word(word);
      press(ch, c.key);
      EXPECT_EQ(shown(ch), (Tokens{message, "8:Bob"}));
      EXPECT_EQ(random_left(), 0u);
      end_visit(ch);
    }
  }
}

// "f" draws roll(5): 0 and 4 stand at the boundaries of their outcomes.
TEST_F(ActivityT, TheOddsOfFAreRoll5) {
  const std::pair<int16_t, Tokens> cases[] = {
      {last_word_for_roll(5, 0), {"28", "8:Bob"}},  {word_for_roll(5, 1), {"29", "8:Bob"}},
      {last_word_for_roll(5, 3), {"29", "8:Bob"}},  {word_for_roll(5, 4), {"22:Bob", "23"}},
      {last_word_for_roll(5, 4), {"22:Bob", "23"}},
  };
  for (const auto& [word, messages] : cases) {
    SCOPED_TRACE(testing::Message() << "the word " << word);
    const int ch = enter(player());
    queue_word(word);
    press(ch, "f");
    EXPECT_EQ(shown(ch), messages);
    end_visit(ch);
  }
}

// The offer made by "f" turns flag_180 over on yes, leaves it on no; either
// way activity T stays closed.
TEST_F(ActivityT, OfferAnswers) {
  // clang-format off
  const struct {
    int16_t flag;
    const char* key;
    Tokens messages;
    int16_t flag_after;
    bool writes;
  } cases[] = {
      {0, "y", {"26", "8:Bob"}, 1, true},   {1, "y", {"27", "8:Bob"}, 0, true},
      {2, "Y", {"27", "8:Bob"}, 0, true},   {-1, "y", {"27", "8:Bob"}, 0, true},
      {0, "\r", {"26", "8:Bob"}, 1, true},  {1, "\r", {"27", "8:Bob"}, 0, true},
      {5, "n", {"24", "8:Bob"}, 5, false},  {0, "N", {"24", "8:Bob"}, 0, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << " key " << int(c.key[0]));
    PlayerRecord r = player();
    set(r, field::flag_180, c.flag);
    const int ch = offered(r);
    const WriteWatch file_watch = watch();
    press(ch, c.key);
    EXPECT_EQ(shown(ch), c.messages);
    EXPECT_EQ(random_left(), 0u) << "the answer draws nothing";
    PlayerRecord expected = r;
    set(expected, field::flag_180, c.flag_after);
    EXPECT_EQ(bytes_of(read_player()), bytes_of(expected));
    EXPECT_EQ(file_watch.written(), c.writes);
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    expect_closed(ch);
    end_visit(ch);
  }
}

TEST_F(ActivityT, OfferReasksOnAnyOtherKey) {
  const int ch = offered(player());
  const WriteWatch file_watch = watch();
  for (const char* keys : {"?", "x", "b", "/\r"}) {
    SCOPED_TRACE(keys);
    press(ch, keys);
    const Tokens expected = keys[0] == '/' ? Tokens{"12", "25:Bob", "23"} : Tokens{"25:Bob", "23"};
    EXPECT_EQ(shown(ch), expected);
    EXPECT_EQ(substate_of(ch), SUB_T_OFFER);
  }
  EXPECT_FALSE(file_watch.written());
}

// Every call of the activity draws roll(5), whatever the key; "f" decides by
// the draw of its own call, not by one an earlier key left.
TEST_F(ActivityT, EveryCallDraws) {
  const int ch = enter(player());
  const WriteWatch file_watch = watch();
  const struct {
    const char* keys;
    Tokens messages;
  } stay[] = {
      {"?", {"20", "21:Bob"}},
      {"x", {"11", "21:Bob"}},
      {"/\r", {"12", "21:Bob"}},  // the call after line mode carries no key
  };
  for (const auto& c : stay) {
    SCOPED_TRACE(c.keys);
    queue_roll(5, 4);
    press(ch, c.keys);
    EXPECT_EQ(shown(ch), c.messages);
    EXPECT_EQ(random_left(), 0u);
    EXPECT_EQ(substate_of(ch), SUB_T);
  }
  for (const char* leave : {"n", "\r"}) {
    SCOPED_TRACE(int(leave[0]));
    queue_roll(5, 4);
    press(ch, leave);
    EXPECT_EQ(shown(ch), (Tokens{"7", "8:Bob"}));
    EXPECT_EQ(random_left(), 0u);
    press(ch, "t");
    EXPECT_EQ(shown(ch), (Tokens{"20", "21:Bob"}));
  }
  EXPECT_FALSE(file_watch.written());
  queue_roll(5, 0);
  press(ch, "f");
  EXPECT_EQ(shown(ch), (Tokens{"28", "8:Bob"}));
}

TEST_F(ActivityT, LeavingBeforeActingKeepsTheActivityOpen) {
  for (const char* leave : {"n", "N", "\r"}) {
    SCOPED_TRACE(int(leave[0]));
    const int ch = enter(player());
    const WriteWatch file_watch = watch();
    press(ch, leave);
    EXPECT_EQ(shown(ch), (Tokens{"7", "8:Bob"}));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    press(ch, "t");
    EXPECT_EQ(shown(ch), (Tokens{"20", "21:Bob"}));
    EXPECT_FALSE(file_watch.written());
    end_visit(ch);
  }
}

}  // namespace
}  // namespace obrix::test
