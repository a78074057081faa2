// Message catalogues: a good file with options and colour-translated texts,
// and every kind of bad file refused with its file, line and reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <variant>

#include "host/catalogue/catalogue.h"
#include "host/catalogue/shipped.h"
#include "host/util/console.h"
#include "support/temp_dir.h"

namespace {

// The leading 0 in each sequence resets earlier attributes before the colour is set. A translated
// text therefore grows: the two characters of a colour code become seven bytes.
const std::string kGreen = "\x1b[0;32m";  // `2
const std::string kRed = "\x1b[0;31m";    // `4

// Every test gets a fresh fixture, and with it a directory of its own. The file on disk has an
// upper-case name while the loader is handed "obrix.mcv", so the names in the expected errors show
// that messages use the name passed in and not the path.
class CatalogueTest : public ::testing::Test {
 protected:
  // Writes the text as obrix.mcv and loads it.
  host::Result<host::Catalogue> load(const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded. Binary mode keeps each line feed a single byte, which the exact
    // size limits below rely on. Opening truncates, so one test can load many texts in turn.
    std::ofstream(path(), std::ios::binary) << text;
    return host::load_catalogue(path(), "obrix.mcv");
  }
  std::filesystem::path path() const { return dir_.path() / "OBRIX.MCV"; }

 private:
  obrix::test::TempDir dir_;
};

TEST_F(CatalogueTest, LoadsOptionsAndTranslatedTexts) {
  const auto loaded = load(R"([options]
2 = true                       # visits allowed
3 = false

[messages]
7 = """
`2The Glimmerwell shimmers.
`4Beware.
"""
8 = "`2What will you do, %s`2? "
9 = "\u001b[1mbold"
10 = ""
)");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  const auto& catalogue = loaded.value();
  EXPECT_EQ(catalogue.file_name, "obrix.mcv");
  // Whole maps are compared, here and for the messages, so an entry too many fails as surely as a
  // missing or altered one.
  EXPECT_EQ(catalogue.options, (std::map<int, bool>{{2, true}, {3, false}}));
  EXPECT_EQ(catalogue.messages,
            (std::map<int, std::string>{
                {7, kGreen + "The Glimmerwell shimmers.\n" + kRed + "Beware.\n"},
                {8, kGreen + "What will you do, %s" + kGreen + "? "},
                {9, "\x1b[1mbold"},
                {10, ""},
            }));
}

TEST_F(CatalogueTest, KeepsTextsLongerThanOneTranslationWhole) {
  // A screen of 40 coloured lines is far longer than one translation may be.
  std::string source, expected;
  // Each round adds 76 characters to the source and 86 to the expected text, so the whole comes to
  // 3440 bytes and stays well under the message limit. The letter changes from line to line, so a
  // piece lost or repeated where two translations join would show.
  for (int i = 0; i < 40; ++i) {
    source += "`2" + std::string(70, 'a' + i % 26) + "`4!\n";
    expected += kGreen + std::string(70, 'a' + i % 26) + kRed + "!\n";
  }
  const auto loaded = load("[messages]\n7 = \"\"\"\n" + source + "\"\"\"\n");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(loaded.value().messages.at(7), expected);
}

// Lines of 63 characters and a line feed: 64 bytes each.
std::string lines_of_64(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(63, 'x') + "\n";
  return text;
}

// Lines of 120 colour codes: 240 characters as written, 840 translated;
// twenty of them stay below 5000 as written.
std::string coloured_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Each code becomes 7 bytes, so a line is 841 bytes with its line feed. Twenty lines are 4820
    // bytes as written but 16820 once translated, past the limit of 16384 only in the second form.
    for (int j = 0; j < 120; ++j) text += "`2";
    text += "\n";
  }
  return text;
}

// 256 lines of 64 bytes make exactly 16384, the largest size accepted. The table of bad files adds
// a single "!" to the same text and expects a refusal at 16385, so the two together pin the limit
// from both sides.
TEST_F(CatalogueTest, AMessageOfSixteenKibibytesIsTheLongest) {
  const auto loaded = load("[messages]\n7 = \"\"\"\n" + lines_of_64(256) + "\"\"\"\n");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(loaded.value().messages.at(7).size(), 16384u);
}

TEST_F(CatalogueTest, RefusesBadFilesWithFileLineAndReason) {
  const struct {
    const char* what;
    std::string text;
    std::string error_start;  // file and line
    std::string reason;       // part of the reason
  } cases[] = {
      {"bad syntax", "[messages]\n7 = \"unterminated\n", "obrix.mcv:2: ", ""},
      {"key not a number", "[messages]\n7 = \"a\"\nabc = \"b\"\n",
       "obrix.mcv:3: ", "\"abc\" is not a number"},
      {"negative key", "[options]\n-2 = true\n", "obrix.mcv:2: ", "not a number"},
      {"key out of range", "[messages]\n40000 = \"x\"\n", "obrix.mcv:2: ", "0 to 32767"},
      {"the same key twice", "[messages]\n7 = \"a\"\n007 = \"b\"\n",
       "obrix.mcv:3: ", "message 7 is given twice"},
      // Keys are listed in key order ("10" before "9"), problems by line.
      {"the earliest of two problems", "[messages]\n9 = 1\n10 = 2\n",
       "obrix.mcv:2: ", "message 9 is not a text"},
      {"message not a text", "[messages]\n\n7 = 5\n", "obrix.mcv:3: ", "message 7 is not a text"},
      {"option not a bool", "[options]\n2 = \"yes\"\n",
       "obrix.mcv:2: ", "option 2 is not true or false"},
      {"%n in a text", "[messages]\n7 = \"ok\"\n8 = \"bad %n\"\n",
       "obrix.mcv:3: ", "message 8: \"%n\""},
      {"%f in a long text", "[messages]\n7 = \"\"\"\nfine\n%5.1f\n\"\"\"\n",
       "obrix.mcv:2: ", "%f is refused"},
      // An unknown colour code is dropped with its backquote, which leaves %n.
      {"%n once colours are translated", "[messages]\n7 = \"%`zn\"\n",
       "obrix.mcv:2: ", "%n is refused"},
      {"a NUL in a text", "[messages]\n7 = \"a\\u0000b\"\n", "obrix.mcv:2: ", "NUL"},
      {"an overlong line", "[messages]\n7 = \"" + std::string(1000, 'x') + "\"\n",
       "obrix.mcv:2: ", "longer than"},
      {"a message one byte past 16 KiB", "[messages]\n7 = \"ok\"\n8 = \"\"\"\n" + lines_of_64(256) + "!\"\"\"\n",
       "obrix.mcv:3: ", "message 8 is 16385 bytes long; a message holds at most 16384"},
      {"a message of 64 KB", "[messages]\n8 = \"\"\"\n" + lines_of_64(1024) + "\"\"\"\n",
       "obrix.mcv:2: ", "a message holds at most 16384"},
      // Colour codes count as what they become.
      {"16 KiB once colours are translated", "[messages]\n8 = \"\"\"\n" + coloured_lines(20) + "\"\"\"\n",
       "obrix.mcv:2: ", "a message holds at most 16384"},
      {"unknown table", "[messages]\n7 = \"a\"\n[other]\n1 = \"b\"\n",
       "obrix.mcv:3: ", "unknown table [other]"},
      {"a key outside the tables", "title = \"x\"\n", "obrix.mcv:1: ", "\"title\" is not one"},
      {"messages not a table", "messages = 3\n", "obrix.mcv:1: ", "\"messages\" is not one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto loaded = load(c.text);
    // An ASSERT leaves the whole test, so a bad file that is accepted ends the loop and later
    // cases do not run. The EXPECTs below let the loop go on.
    ASSERT_FALSE(loaded.ok());
    const std::string& error = loaded.message();
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(CatalogueTest, RefusesAFileThatCannotBeRead) {
  // Nothing has been written in this test's directory yet, so the path does not exist. This check
  // has to come before the directory is created under the same name.
  const auto missing = host::load_catalogue(path(), "obrix.mcv");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.message().starts_with("obrix.mcv: cannot be read")) << missing.message();

  // Now the path exists but is no regular file. Neither error carries a line number, since no line
  // was read.
  std::filesystem::create_directory(path());
  const auto directory = host::load_catalogue(path(), "obrix.mcv");
  ASSERT_FALSE(directory.ok());
  EXPECT_TRUE(directory.message().starts_with("obrix.mcv: cannot be read"));
}

// A catalogue that lacks a message its shipped namesake holds gets the
// shipped text, named once on the console; its own texts and options stay.
TEST(ShippedCatalogue, FillsOnlyWhatTheFileLacks) {
  const host::Catalogue* shipped = host::shipped_catalogue("obrix.mcv");
  ASSERT_NE(shipped, nullptr);
  // The rest of the test depends on these two numbers: 8 is given by the file and must survive, 57
  // is absent from it and must be filled in.
  ASSERT_TRUE(shipped->messages.contains(57) && shipped->messages.contains(8));
  // Pointers are compared, so both spellings must lead to the same catalogue object, not merely to
  // equal contents.
  EXPECT_EQ(host::shipped_catalogue("OBRIX.MCV"), shipped);  // a DOS name: any case
  EXPECT_EQ(host::shipped_catalogue("other.mcv"), nullptr);
  EXPECT_EQ(host::shipped_catalogue("host.toml"), nullptr);  // shipped, but no catalogue

  // The text is parsed directly, without a file. The upper-case name must still find the shipped
  // namesake when the gaps are filled.
  auto loaded =
      host::parse_catalogue("[options]\n2 = false\n[messages]\n8 = \"mine\"\n", "OBRIX.MCV");
  ASSERT_TRUE(loaded.ok());
  host::Catalogue own = std::move(loaded).value();
  host::Console console(false);
  host::fill_from_shipped(own, console);
  EXPECT_EQ(own.messages.at(8), "mine");
  EXPECT_EQ(own.messages.at(57), shipped->messages.at(57));
  // Message 8 is in both catalogues, so equal sizes mean that every gap was filled and nothing
  // else was added.
  EXPECT_EQ(own.messages.size(), shipped->messages.size());
  // Only messages are filled in; options of the shipped catalogue are not merged into the file's
  // own.
  EXPECT_EQ(own.options, (std::map<int, bool>{{2, false}}));
  // One line for each gap: the file gave a single message that the shipped catalogue also holds,
  // hence one less than the shipped count.
  EXPECT_EQ(console.lines().size(), shipped->messages.size() - 1);
  EXPECT_NE(std::find(console.lines().begin(), console.lines().end(),
                      "OBRIX.MCV: message 57 is missing; the shipped text is shown"),
            console.lines().end());

  // A catalogue without a shipped namesake has nothing to be filled from and must keep just its
  // own message.
  host::Catalogue other;
  other.file_name = "other.mcv";
  other.messages[1] = "one";
  host::fill_from_shipped(other, console);
  EXPECT_EQ(other.messages.size(), 1u);
}

}  // namespace
