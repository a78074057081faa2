/*
 * Checks that term::KeyFilter takes escape sequences out of terminal input and passes on the keys.
 * A filter keeps its state between calls of feed(), which appends to the caller's string, so a
 * sequence may arrive in pieces. The table covers whole and split sequences; the separate tests
 * cover a lone Escape, which is held until expire() drops it or a following byte joins it, and
 * sequences beyond the length cap. Time points are passed in, so no test sleeps.
 */
#include "term/key_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using term::KeyFilter;

// Kept apart from the text after it: in a literal such as "\x1bd" the d would be read as a further
// hex digit.
const std::string E = "\x1b";

struct FilterCase {
  const char* name;
  std::vector<std::string> reads;  // one element per read
  std::string keys;                // what the runtime is given
};

class KeySequences : public ::testing::TestWithParam<FilterCase> {};

TEST_P(KeySequences, LeaveOnlyKeys) {
  const FilterCase& c = GetParam();
  KeyFilter filter;
  std::string keys;
  for (const std::string& read : c.reads) filter.feed(read, keys);
  EXPECT_EQ(keys, c.keys);
  EXPECT_FALSE(filter.inside()) << "a sequence is still open";
}

// Each sequence between two keys: nothing of it may come through.
FilterCase between(const char* name, const std::string& sequence) { return {name, {"a" + sequence + "b"}, "ab"}; }

// The odd cases show where a sequence ends. After the console's [[ one more byte belongs to it. A
// carriage return inside an open sequence ends it and is itself a key, while an Escape there
// starts a new sequence. The case names become test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeySequences,
    ::testing::Values(
        FilterCase{"PlainKeys", {"dtm\r x"}, "dtm\r x"},
        FilterCase{"ControlAndHighBytesAreKeys", {"\x08\x7f\x01\xff\x80"}, "\x08\x7f\x01\xff\x80"},
        between("Up", E + "[A"), between("Down", E + "[B"), between("Right", E + "[C"), between("Left", E + "[D"),
        between("UpApplication", E + "OA"), between("DownApplication", E + "OB"),
        between("RightApplication", E + "OC"), between("LeftApplication", E + "OD"),
        between("F1Ss3", E + "OP"), between("F2Ss3", E + "OQ"), between("F3Ss3", E + "OR"),
        between("F4Ss3", E + "OS"),
        between("F1Csi", E + "[11~"), between("F2Csi", E + "[12~"), between("F3Csi", E + "[13~"),
        between("F4Csi", E + "[14~"), between("F5", E + "[15~"), between("F6", E + "[17~"),
        between("F7", E + "[18~"), between("F8", E + "[19~"), between("F9", E + "[20~"),
        between("F10", E + "[21~"), between("F11", E + "[23~"), between("F12", E + "[24~"),
        between("F1Console", E + "[[A"), between("F5Console", E + "[[E"),
        between("HomeCsi", E + "[H"), between("EndCsi", E + "[F"), between("HomeSs3", E + "OH"),
        between("EndSs3", E + "OF"), between("HomeVt", E + "[1~"), between("EndVt", E + "[4~"),
        between("Insert", E + "[2~"), between("Delete", E + "[3~"), between("PageUp", E + "[5~"),
        between("PageDown", E + "[6~"), between("ShiftRight", E + "[1;2C"), between("CtrlF5", E + "[15;5~"),
        between("ShiftF1OldStyle", E + "O2P"), between("KeypadEnterApplication", E + "OM"),
        between("AltD", E + "d"), between("AltEnter", E + "\r"), between("AltBracketThenFinal", E + "[x"),
        between("AltEscThenArrow", E + E + "[C"),
        FilterCase{"TwoArrowsInARow", {E + "[C" + E + "[D" + "d"}, "d"},
        FilterCase{"ArrowSplitBeforeBracket", {"x" + E, "[C", "d"}, "xd"},
        FilterCase{"F5SplitInThree", {E + "[", "1", "5~t"}, "t"},
        FilterCase{"ControlByteEndsSequence", {E + "[1\rm"}, "\rm"},
        FilterCase{"EscEndsSequenceAndBeginsAnother", {E + "[1" + E + "[Ad"}, "d"},
        FilterCase{"LongParameterRunDroppedWhole",
                   {E + "[" + std::string(38, '1') + "C" + "d"}, "d"},
        FilterCase{"LongParameterRunAcrossReads",
                   {E + "[" + std::string(20, '2'), std::string(20, ';'), "~d"}, "d"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every split of a sequence into two reads gives the same keys as one read.
TEST(KeyFilter, SequenceSplitAtEveryByte) {
  for (const std::string& sequence : {E + "[C", E + "OQ", E + "[24~", E + "[1;5D", E + "[[B", E + "d"}) {
    const std::string input = "m" + sequence + "t";
    // Both ends are included, so one read may be empty. With Escape [ C between m and t, a cut at
    // 2 leaves the Escape last in the first read, and it must wait for the bracket.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      KeyFilter filter;
      std::string keys;
      filter.feed(input.substr(0, cut), keys);
      filter.feed(input.substr(cut), keys);
      EXPECT_EQ(keys, "mt") << "sequence " << sequence.substr(1) << " cut at " << cut;
    }
  }
}

TEST(KeyFilter, LoneEscapeHeldUntilExpiredThenNextByteIsAKey) {
  KeyFilter filter;
  std::string keys;
  filter.feed("a" + E, keys);
  EXPECT_EQ(keys, "a");
  EXPECT_TRUE(filter.waiting());
  // Drops the held Escape; without this the d would be taken as Alt-D, as the next test shows.
  filter.expire();
  EXPECT_FALSE(filter.waiting());
  filter.feed("d", keys);
  EXPECT_EQ(keys, "ad");
}

TEST(KeyFilter, EscapeFollowedInTimeIsAltKey) {
  KeyFilter filter;
  std::string keys;
  filter.feed(E, keys);
  filter.feed("d", keys);
  EXPECT_EQ(keys, "");
  EXPECT_FALSE(filter.waiting());
}

TEST(KeyFilter, ExpireOutsideALoneEscapeChangesNothing) {
  KeyFilter filter;
  std::string keys;
  filter.feed(E + "[1", keys);
  EXPECT_FALSE(filter.waiting());
  // The bracket has made this more than a lone Escape, so expiry must leave it open; otherwise ~
  // would come through as a key.
  filter.expire();
  filter.feed("~d", keys);
  EXPECT_EQ(keys, "d");
}

TEST(KeyFilter, SecondEscapeIsHeldAnew) {
  KeyFilter filter;
  std::string keys;
  filter.feed(E + E, keys);
  EXPECT_TRUE(filter.waiting());
  filter.expire();
  filter.feed("t", keys);
  EXPECT_EQ(keys, "t");
}

TEST(KeyFilter, OverlongSequenceCountedAndInputCarriesOn) {
  KeyFilter filter;
  std::string keys;
  // Escape, bracket and ~ add three bytes, so this sequence is exactly kMaxSequence long and not
  // counted. The next is three bytes longer and adds one to the count, not one per extra byte.
  const std::string at_cap = E + "[" + std::string(KeyFilter::kMaxSequence - 3, '1') + "~";
  filter.feed(at_cap + "a", keys);
  EXPECT_EQ(filter.overlong(), 0U);
  filter.feed(E + "[" + std::string(KeyFilter::kMaxSequence, '1') + "~b", keys);
  EXPECT_EQ(filter.overlong(), 1U);
  EXPECT_EQ(keys, "ab");
}

TEST(KeyFilter, StaleEscapeExpiresOnlyAfterTheWait) {
  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::time_point{} + milliseconds(1000);
  struct Case {
    milliseconds pause;
    std::string keys;
  };
  // The wait is inclusive: one millisecond short of it d still joins the Escape and vanishes; at
  // exactly the wait the Escape has expired and d is a key.
  for (const Case& c : {Case{milliseconds(0), ""}, Case{KeyFilter::kLoneEscapeWait - milliseconds(1), ""},
                        Case{KeyFilter::kLoneEscapeWait, "d"}, Case{milliseconds(5000), "d"}}) {
    KeyFilter filter;
    std::string keys;
    filter.feed(E, keys);
    term::expire_if_stale(filter, start, start + c.pause);
    filter.feed("d", keys);
    EXPECT_EQ(keys, c.keys) << "after " << c.pause.count() << " ms";
  }
}

}  // namespace
