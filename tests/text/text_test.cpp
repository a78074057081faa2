#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/colour.h"
#include "text/strings.h"

namespace obrix {
namespace {

const std::string kEsc = "\x1b";

TEST(AppendChar, AddsOneCharacterAndTerminates) {
  char text[4] = {'a', '\0', 'x', 'x'};
  append_char(text, 'b');
  EXPECT_STREQ(text, "ab");
  append_char(text, 'c');
  EXPECT_STREQ(text, "abc");
}

TEST(CopyCut, CopiesAtMostNCharacters) {
  struct Case {
    const char* source;
    unsigned n;
    const char* expected;
  };
  const Case cases[] = {
      {"Dagger", 3, "Dag"},
      {"Dagger", 6, "Dagger"},
      {"Dagger", 0, ""},
      {"Dagger", 20, "Dagger"},    // stops at the source's end
      {"Dagger", 256 + 3, "Dag"},  // only the low 8 bits of n count
      {"", 5, ""},
  };
  for (const Case& c : cases) {
    char destination[32];
    std::memset(destination, '#', sizeof destination);
    EXPECT_EQ(copy_cut(destination, c.n, c.source), destination);
    EXPECT_STREQ(destination, c.expected) << c.source << " n=" << c.n;
    // Nothing beyond the terminator is touched.
    const std::size_t end = std::strlen(c.expected) + 1;
    for (std::size_t i = end; i < sizeof destination; ++i) ASSERT_EQ(destination[i], '#');
  }
}

struct ReplaceCase {
  const char* needle;
  const char* replacement;
  const char* text;
  const char* expected_text;
  const char* expected_replacement;
};

TEST(ReplaceText, ReplacesWithoutRegardToCase) {
  const ReplaceCase cases[] = {
      {"\n", "", "GAME\n", "GAME", ""},
      {"\n", "", "\nA\nB\n\nC\n", "ABC", ""},
      {"x", "y", "xax", "yay", "y"},
      // The first occurrence starts below 'a': the replacement is capitalised
      // for good, also for the lower-case x that follows.
      {"x", "y", "Xax", "YaY", "Y"},
      {"aab", "c", "aaab", "ac", "c"},
      {"Q", "z", "aqa", "aza", "z"},
      {"", "y", "xax", "xax", "y"},   // empty needle: nothing
      {"q", "y", "Xax", "Xax", "y"},  // absent: neither text nor replacement changes
      {"xax", "", "xa", "xa", ""},    // needle longer than the text
      // Replacements holding the needle: each occurrence of the original
      // text is replaced once, and the call ends.
      {"x", "xx", "axa", "axxa", "xx"},
      {"a", "aa", "aaa", "aaaaaa", "aa"},
      {"ab", "AB", "ab-Ab", "AB-AB", "AB"},
  };
  for (const ReplaceCase& c : cases) {
    char replacement[32];
    char text[64];
    std::strcpy(replacement, c.replacement);
    std::strcpy(text, c.text);
    replace_text(c.needle, replacement, text, sizeof text);
    EXPECT_STREQ(text, c.expected_text) << "needle '" << c.needle << "' in '" << c.text << "'";
    EXPECT_STREQ(replacement, c.expected_replacement) << "needle '" << c.needle << "'";
  }
}

// A buffer of text_size bytes followed by guard bytes that must survive.
struct GuardedText {
  explicit GuardedText(const std::string& text, std::size_t size) : size(size) {
    bytes.assign(size + 16, '#');
    std::memcpy(bytes.data(), text.c_str(), std::min(text.size() + 1, size));
  }
  char* data() { return bytes.data(); }
  bool guard_intact() const {
    for (std::size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
  std::size_t size;
  std::vector<char> bytes;
};

TEST(ReplaceText, NeverGrowsBeyondItsLimits) {
  struct Case {
    std::string text;
    std::size_t text_size;
    std::string needle;
    const char* replacement;
    std::string expected;
  };
  const Case cases[] = {
      // Passes stop before the one whose result would not fit: "bbb" grows
      // to "ccbb", then "ccccb"; "cccccc" needs 7 bytes.
      {"bbb", 6, "b", "cc", "ccccb"},
      {"ab", 4, "b", "cccc", "ab"},
      {"ab", 4, "b", "bbbb", "ab"},  // one forward scan that does not fit: unchanged
      {std::string(497, 'a') + "b", 1000, "b", "cc", std::string(497, 'a') + "cc"},
      {std::string(498, 'a') + "b", 1000, "b", "cc", std::string(498, 'a') + "b"},
      // Texts beyond 499 characters and needles beyond 199 are left alone.
      {std::string(500, 'b'), 1000, "b", "", std::string(500, 'b')},
      // (Built by append: GCC 12 at -O3 warns falsely of "b" + std::string.)
      {std::string("b").append(200, 'x'), 1000, std::string("b").append(199, 'x'), "",
       std::string("b").append(200, 'x')},
  };
  for (const Case& c : cases) {
    GuardedText text(c.text, c.text_size);
    std::string replacement = c.replacement;
    replacement.reserve(replacement.size() + 1);
    replace_text(c.needle.c_str(), replacement.data(), text.data(), c.text_size);
    EXPECT_EQ(std::string(text.data()), c.expected) << c.text.substr(0, 20);
    EXPECT_TRUE(text.guard_intact()) << c.text.substr(0, 20);
  }
}

TEST(ReplaceText, UnterminatedOrZeroSizedTextIsLeftAlone) {
  char text[4] = {'x', 'x', 'x', 'x'};  // no terminator within its size
  char replacement[] = "y";
  replace_text("x", replacement, text, sizeof text);
  EXPECT_EQ(std::string(text, 4), "xxxx");
  replace_text("x", replacement, text, 0);
  EXPECT_EQ(std::string(text, 4), "xxxx");
}

TEST(ColourTranslate, EveryCode) {
  struct Case {
    std::string code;
    std::string sequence;
  };
  const Case cases[] = {
      {"c", "[2J\n\n"}, {"1", "[0;34m"}, {"2", "[0;32m"}, {"3", "[0;36m"}, {"4", "[0;31m"},
      {"5", "[0;35m"},  {"6", "[0;33m"}, {"7", "[0;37m"}, {"8", "[1;30m"}, {"9", "[1;34m"},
      {"0", "[1;32m"},  {"!", "[1;36m"}, {"@", "[1;31m"}, {"#", "[1;35m"}, {"$", "[1;33m"},
      {"%", "[1;37m"},  {"r0", "[40m"},  {"r1", "[44m"},  {"r2", "[42m"},  {"r3", "[43m"},
      {"r4", "[41m"},   {"r5", "[45m"},  {"r6", "[47m"},  {"r7", "[46m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_translate("`" + c.code + "x"), kEsc + c.sequence + "x") << c.code;
  }
}

TEST(ColourTranslate, Walk) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"Plain text", "Plain text"},
      {"`2Bob", kEsc + "[0;32mBob"},
      {"A`xB", "AB"},  // unknown code dropped with its backquote
      {"``", ""},      // no input produces a backquote
      {"``2", "2"},
      {"`C`RX", "X"},  // codes are compared exactly
      {"`r9A", "A"},   // "r" and a non-digit drop all three
      {"`r8A", "A"},
      {"`r`1A", "1A"},  // the character after "r" is consumed, a backquote too
      {"A`", "A"},      // a trailing backquote adds nothing
      {"A`r", "A"},     // nor does a trailing backquote and "r"
      {"`r1`0X", kEsc + "[44m" + kEsc + "[1;32mX"},
      {"`r1`2X", kEsc + "[44m" + kEsc + "[0;32mX"},
      {std::string("ab\0`2cd", 7), "ab"},  // a zero ends the text
  };
  for (const Case& c : cases) EXPECT_EQ(colour_translate(c.input), c.expected) << c.input;
}

TEST(ColourTranslate, StaysWithinItsLimit) {
  // The longest a 20-character name can become: ten seven-character codes.
  EXPECT_EQ(colour_translate("`%`%`%`%`%`%`%`%`%`%").size(), 70u);
  EXPECT_EQ(colour_translate(std::string(2000, 'a')), std::string(999, 'a'));
  // A sequence that would not fit whole is not begun.
  EXPECT_EQ(colour_translate(std::string(995, 'a') + "`2b"), std::string(995, 'a'));
  EXPECT_EQ(colour_translate(std::string(992, 'a') + "`2b"),
            std::string(992, 'a') + kEsc + "[0;32m");
}

std::string stripped(std::initializer_list<std::string_view> pieces) {
  ColourStripper stripper;
  std::string out;
  for (std::string_view piece : pieces) stripper.feed(piece, out);
  return out;
}

TEST(ColourStripper, TakesOutEverySequenceTheTranslationWrites) {
  const std::string codes = "c1234567890!@#$%";
  const std::string backgrounds = "01234567";
  std::string text;
  for (const char code : codes) text.append({'`', code, 'x'});
  for (const char bg : backgrounds) text.append({'`', 'r', bg, 'y'});
  std::string expected = "\n\n";  // the clear-screen code keeps its line feeds
  expected.append(codes.size(), 'x');
  expected.append(backgrounds.size(), 'y');
  EXPECT_EQ(stripped({colour_translate(text)}), expected);
}

TEST(ColourStripper, Walk) {
  struct Case {
    std::vector<std::string_view> pieces;  // one element per call
    std::string expected;
  };
  const Case cases[] = {
      {{"plain \x01 text\r\n"}, "plain \x01 text\r\n"},
      {{"a\x1b[0;3", "2mb"}, "ab"},  // split inside the sequence
      {{"a\x1b", "[1;37mb"}, "ab"},  // split after the ESC
      {{"\x1b[?25l\x1b[2Kc"}, "c"},  // any CSI, not only colours
      {{"a\x1b(Bb"}, "a\x1b(Bb"},    // not CSI: passed on
      {{"\x1b\x1b[31mz"}, "\x1bz"},
      {{"a\x1b[12\nb"}, "a\nb"},  // a line feed ends a broken one
      {{"a\x1b[1\x1b[32mb"}, "ab"},
      {{"\xff\xdb\x1b[44m\xb0"}, "\xff\xdb\xb0"},  // CP437 bytes pass
  };
  for (const Case& c : cases) {
    ColourStripper stripper;
    std::string out;
    for (std::string_view piece : c.pieces) stripper.feed(piece, out);
    EXPECT_EQ(out, c.expected) << c.pieces[0];
  }
}

}  // namespace
}  // namespace obrix
