// The web terminal's character conversion, byte for byte.
#include "net/web/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, HostBytesBecomeUtf8) {
  struct Case {
    const char* what;
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain text", "Welcome, 42!", "Welcome, 42!"},
      {"colours and cursor movement pass", "\x1b[1;36mhi\x1b[0m\r\n\x1b[2J\b \b", "\x1b[1;36mhi\x1b[0m\r\n\x1b[2J\b \b"},
      {"box drawing", "\xc9\xcd\xbb\xba\xc8\xbc", "\u2554\u2550\u2557\u2551\u255a\u255d"},
      {"single lines and shades", "\xda\xc4\xbf\xb0\xb1\xb2\xdb", "\u250c\u2500\u2510\u2591\u2592\u2593\u2588"},
      {"accented letters", "Ren\x82\x65 \x81\x94\xa4", "Ren\u00e9e \u00fc\u00f6\u00f1"},
      {"the last byte", "\xff", "\u00a0"},
      {"nothing", "", ""},
  };
  net::web::Cp437 convert;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert.to_utf8(c.cp437), c.utf8);
  }
}

TEST(Cp437, EveryHostByteHasACharacter) {
  net::web::Cp437 convert;
  for (int b = 1; b < 256; ++b) {
    const std::string utf8 = convert.to_utf8(std::string(1, static_cast<char>(b)));
    std::string back;
    convert.from_utf8(utf8, back);
    EXPECT_EQ(back, std::string(1, static_cast<char>(b))) << "byte " << b;
  }
}

TEST(Cp437, TypedUtf8BecomesHostKeys) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string keys;
  };
  const Case cases[] = {
      {"plain keys and Enter", "new\r", "new\r"},
      {"an accented letter", "Ren\u00e9e", "Ren\x82\x65"},
      {"a box-drawing character", "\u2554", "\xc9"},
      {"characters outside the set are dropped", "a\u20acb\U0001f600c\u4e2d", "abc"},
      {"bytes that are not UTF-8 are dropped", "a\xff\xfe" "b\x80" "c", "abc"},
      {"a broken sequence keeps the next key", "\xe2" "A\xc3" "B", "AB"},
      {"an overlong form is no key", "\xc0\xaf" "x", "x"},
      {"escape sequences pass to the key filter", "\x1b[C\x1bOP", "\x1b[C\x1bOP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net::web::Cp437 convert;
    std::string keys;
    convert.from_utf8(c.utf8, keys);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(Cp437, ACharacterSplitBetweenMessagesArrivesWhole) {
  net::web::Cp437 convert;
  std::string keys;
  convert.from_utf8("x\xe2\x95", keys);  // the first two bytes of U+2554
  EXPECT_EQ(keys, "x");
  convert.from_utf8("\x94y", keys);
  EXPECT_EQ(keys, "x\xc9y");
  // A start that the next message does not finish is dropped, not the
  // message.
  convert.from_utf8("\xc3", keys);
  convert.from_utf8("z", keys);
  EXPECT_EQ(keys, "x\xc9yz");
}

TEST(Cp437, SessionsOnOneThreadKeepTheirOwnSplitCharacters) {
  // Two sessions, each with a different character cut off, their
  // messages interleaved: each completes its own.
  net::web::Cp437 first;
  net::web::Cp437 second;
  std::string first_keys;
  std::string second_keys;
  first.from_utf8("a\xe2\x95", first_keys);     // U+2554 begun
  second.from_utf8("b\xc3", second_keys);       // U+00E9 begun
  EXPECT_EQ(second.to_utf8("\xba"), "\u2551");  // output between them
  second.from_utf8(
      "\xa9"
      "c",
      second_keys);
  first.from_utf8(
      "\x94"
      "d",
      first_keys);
  EXPECT_EQ(first_keys,
            "a\xc9"
            "d");
  EXPECT_EQ(second_keys,
            "b\x82"
            "c");
}

}  // namespace
