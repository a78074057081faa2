// ASCII case folding and trimming: only letters fold, only the given blanks
// are trimmed.
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace obrix {
namespace {

// Only A-Z and a-z fold: '@' and '`', '[' and '{' differ by the case bit
// but are not letters, and CP437's upper half is left alone.
TEST(Ascii, FoldsLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"Sysop", "SYSOP", true}, {"a_b-c 9", "A_B-C 9", true}, {"", "", true},
      {"@", "`", false},        {"[", "{", false},            {"\x80", "\xa0", false},
      {"ab", "abc", false},     {"z", "Z", true},              {"\xc9", "\xc9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_folded(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(folded(c.a) == folded(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(folded("TEMP1.TMP@["), "temp1.tmp@[");
  EXPECT_EQ(upper_cased("temp1.tmp`{\xe9"), "TEMP1.TMP`{\xe9");
}

TEST(Ascii, TrimsTheGivenBlanksAtBothEnds) {
  EXPECT_EQ(trim("  joe  "), "joe");
  EXPECT_EQ(trim(" a b "), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\tjoe\t"), "\tjoe\t");  // spaces only unless told
  EXPECT_EQ(trim(" \tjoe \t", " \t"), "joe");
}

}  // namespace
}  // namespace obrix
