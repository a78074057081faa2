// What a web session's close frame says: the host's last words, as the page
// can show them.
#include "net/web/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageText, LastWordsAreTheLastLineThatShowsSomething) {
  struct Case {
    const char* what;
    std::string text;
    std::string words;
  };
  const Case cases[] = {
      {"the shutdown", "Your choice: \nThe host is shutting down.\n", "The host is shutting down."},
      {"in colour, with blank lines after", "\x1b[1;31m  Goodbye, Ann. \x1b[0m\n\x1b[0m\n  \n",
       "Goodbye, Ann."},
      {"a line without its line end", "first\nsecond", "second"},
      {"other escapes and control bytes", std::string("\x1b") + "7sa\x07ved\x1b" + "8\r\n",
       "saved"},
      {"CP437 as UTF-8", "Ren\x82\x65 \xc9\xcd\xbb", "Ren\u00e9e \u2554\u2550\u2557"},
      {"nothing to show", "\n\x1b[2J\n   \n", ""},
      {"nothing at all", "", ""},
      {"cut to the frame's 123 bytes", std::string(200, 'x'), std::string(123, 'x')},
      // 62 letters of 2 bytes each: byte 123 is the first of the 62nd.
      {"cut at a character", std::string(62, '\x82'),
       [] {
         std::string s;
         for (int i = 0; i < 61; ++i) s += "\u00e9";
         return s;
       }()},
  };
  net::web::PageText text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text.last_words(c.text), c.words);
  }
}

}  // namespace
