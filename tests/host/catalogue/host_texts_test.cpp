// The host's own texts: the shipped catalogue holds every message the host
// shows, an operator's host.mcv replaces what it gives (the rest shipped,
// each gap named once), a bad one is refused with file, line and reason, and
// a value that does not fit its conversion is shown as the conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "host/catalogue/host_texts.h"
#include "support/temp_dir.h"

namespace {

using host::HostText;
using host::HostTexts;
using testing::HasSubstr;

class HostTextsTest : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    std::ofstream(dir_.path() / "host.mcv", std::ios::binary) << text;
  }
  const std::filesystem::path& dir() const { return dir_.path(); }

  host::Console console_{false};

 private:
  obrix::test::TempDir dir_;
};

TEST_F(HostTextsTest, TheShippedTextsHoldEveryMessage) {
  const HostTexts texts(console_);
  for (const host::HostTextEntry& entry : host::host_text_entries()) {
    const std::string text =
        texts.text(entry.id);  // without values: the conversions shown as written
    EXPECT_FALSE(text.empty()) << static_cast<int>(entry.id);
  }
  EXPECT_EQ(texts.text(HostText::kAskUserid), "User-id (or NEW to sign up): ");
  EXPECT_EQ(texts.format(HostText::kGoodbye, "Wren"), "\nGoodbye, Wren.\n");
}

TEST_F(HostTextsTest, WithoutAFileTheShippedTextsAreShownAndTheConsoleSaysSo) {
  HostTexts texts(console_);
  ASSERT_EQ(texts.load(dir()), host::Status::success());
  EXPECT_EQ(texts.text(HostText::kMenuPrompt), "Your choice: ");
  ASSERT_EQ(console_.lines().size(), 1u);
  EXPECT_THAT(console_.lines()[0], HasSubstr("host.mcv: not in"));
}

TEST_F(HostTextsTest, TheOperatorsTextsReplaceTheShippedOnesAndAGapIsNamedOnce) {
  write("[messages]\n1 = \"`2Harbour Board\\n\"\n24 = \"Fair winds, %s.\\n\"\n");
  HostTexts texts(console_);
  ASSERT_EQ(texts.load(dir()), host::Status::success());
  EXPECT_EQ(texts.text(HostText::kWelcome), "\x1b[0;32mHarbour Board\n");
  EXPECT_EQ(texts.format(HostText::kGoodbye, "Wren"), "Fair winds, Wren.\n");
  EXPECT_EQ(texts.text(HostText::kMenuPrompt), "Your choice: ");  // not in the file: shipped
  const auto gaps = [&] {
    return std::count_if(
        console_.lines().begin(), console_.lines().end(),
        [](const std::string& line) { return line.find("is missing") != std::string::npos; });
  };
  EXPECT_EQ(gaps(), static_cast<long>(host::host_text_entries().size() - 2));
  EXPECT_THAT(console_.lines()[0], HasSubstr("host.mcv: message 2 is missing"));
  ASSERT_EQ(texts.load(dir()),
            host::Status::success());  // read again at the next start: named again
  texts.text(HostText::kMenuPrompt);
  EXPECT_EQ(gaps(), static_cast<long>(host::host_text_entries().size() - 2))
      << "named once per console";
}

// A host.mcv written before the sign-up wait and the board's name had
// messages of their own: its refusal stays, the new ones come shipped.
TEST_F(HostTextsTest, AnOlderFileGetsTheNewerMessagesShipped) {
  write(
      "[messages]\n15 = \"No more new accounts from your address for now; please try again "
      "later.\\n\"\n");
  HostTexts texts(console_);
  ASSERT_EQ(texts.load(dir()), host::Status::success());
  EXPECT_EQ(texts.text(HostText::kNoMoreSignups),
            "No more new accounts from your address for now; please try again later.\n");
  EXPECT_EQ(texts.format(HostText::kSignupMinutes, 40), "Please try again in 40 minutes.\n");
  EXPECT_EQ(texts.text(HostText::kSignupMinute), "Please try again in a minute.\n");
  EXPECT_EQ(texts.text(HostText::kBoardName), "OBRIX");
  for (const int number : {18, 19, 25}) {
    const std::string gap = "host.mcv: message " + std::to_string(number) + " is missing";
    EXPECT_EQ(std::count_if(console_.lines().begin(), console_.lines().end(),
                            [&](const std::string& line) { return line.find(gap) == 0; }),
              1)
        << number;
  }
}

TEST_F(HostTextsTest, ABadFileIsRefusedWithItsLine) {
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"[messages]\n1 = \"hi\"\n24 = \"Bye, %n\"\n", "host.mcv:3: message 24: "},
      {"[messages]\n1 = \"unclosed\n", "host.mcv:2: "},
      {"[menu]\n1 = \"x\"\n", "host.mcv:1: unknown table [menu]"},
  };
  for (const auto& c : cases) {
    write(c.file);
    HostTexts texts(console_);
    const host::Status loaded = texts.load(dir());
    EXPECT_THAT(loaded.message(), testing::StartsWith(c.error)) << c.file;
    EXPECT_EQ(texts.text(HostText::kWelcome), HostTexts(console_).text(HostText::kWelcome))
        << "a refused file changes nothing";
  }
}

TEST_F(HostTextsTest, AValueOfTheWrongKindIsShownAsItsConversionAndNamedOnce) {
  write("[messages]\n24 = \"Bye, %d.\\n\"\n");
  HostTexts texts(console_);
  ASSERT_EQ(texts.load(dir()), host::Status::success());
  EXPECT_EQ(texts.format(HostText::kGoodbye, "Wren"), "Bye, %d.\n");
  const auto reported = console_.problems().size();
  EXPECT_THAT(console_.problems().back(), HasSubstr("host.mcv: message 24"));
  texts.format(HostText::kGoodbye, "Wren");
  EXPECT_EQ(console_.problems().size(), reported);
}

}  // namespace
