// The shipped catalogues (data/defaults/*.mcv) as a player sees them: every
// line fits an 80-column terminal once colour sequences are gone and each
// value is as wide as it can be, and the Glimmerwell's prompts leave the
// cursor beside them while its other texts end their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "check/columns.h"
#include "host/catalogue/catalogue.h"
#include "visit/messages.h"

namespace {

namespace fs = std::filesystem;

using check::kMaxColumns;
using check::kWidestNumber;
using check::kWidestText;
using check::widest_columns;

// Checks the shipped message texts against the terminal they are shown on. Catalogues are found
// under OBRIX_SOURCE_DIR, loaded, split into lines and measured with widest_columns, whose own
// rules are tested first on small examples. A second check compares obrix.mcv with the program's
// message table: a prompt must not end in a newline, and the other messages must.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  // What follows the last newline is a line too. For a text that ends in a newline it is empty and
  // measures 0, which does no harm to the width check.
  lines.push_back(text.substr(start));
  return lines;
}

TEST(CatalogueWidth, MeasuresWhatATerminalShows) {
  // Colour sequences take no columns, so green and its exclamation mark make 6. A placeholder
  // counts at its widest: %-30s fills 30 columns and the bar makes 31. A doubled percent sign
  // prints as one, so 100%% sure is 3 + 1 + 5 = 9.
  struct Case {
    const char* line;
    size_t columns;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"\x1b[0;32mgreen\x1b[1;37m!", 6},
      {"\x1b[2J", 0},
      {"Hello, %s!", 7 + kWidestText + 1},
      {"%d gold", kWidestNumber + 5},
      {"%-30s|", 31},
      {"100%% sure", 9},
  };
  for (const auto& c : cases) {
    auto got = widest_columns(c.line);
    // ASSERT stops here on an error, because value() below needs a result.
    ASSERT_TRUE(got.ok()) << c.line;
    EXPECT_EQ(got.value(), c.columns) << c.line;
  }
  // These have no width to give and must be reported as errors. The escape literal is split in two
  // because \x1b7 would be read as one longer hex number.
  for (const char* bad : {"tab\there", "bell\a", "\x1b" "7saved", "cut %"})
    EXPECT_FALSE(widest_columns(bad).ok()) << bad;
}

fs::path defaults_dir() {
  const char* source = std::getenv("OBRIX_SOURCE_DIR");
  return source ? fs::path(source) / "data" / "defaults" : fs::path();
}

std::vector<fs::path> shipped_catalogues() {
  std::vector<fs::path> found;
  const fs::path dir = defaults_dir();
  std::error_code ec;
  // An unset variable or a missing directory gives an empty list instead of an exception, and the
  // caller turns that into a failure with a hint.
  if (dir.empty() || !fs::is_directory(dir, ec)) return found;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".mcv") found.push_back(entry.path());
  // Directory order is unspecified, so sorting keeps failure reports in the same order from run to
  // run.
  std::sort(found.begin(), found.end());
  return found;
}

host::Catalogue load_or_fail(const fs::path& path) {
  auto loaded = host::load_catalogue(path, path.filename().string());
  if (auto* error = loaded.error()) {
    ADD_FAILURE() << "cannot load " << path << ": " << *error;
    // The failure is recorded and an empty catalogue returned, so the caller can go on to the
    // remaining files.
    return {};
  }
  return std::move(loaded).value();
}

TEST(ShippedCatalogues, EveryLineFitsEightyColumns) {
  const auto catalogues = shipped_catalogues();
  // Without this check an empty list would pass, as the loop below would never run.
  ASSERT_FALSE(catalogues.empty()) << "no catalogue found in " << defaults_dir()
                                   << " (is OBRIX_SOURCE_DIR set?)";
  for (const auto& path : catalogues) {
    const host::Catalogue catalogue = load_or_fail(path);
    EXPECT_FALSE(catalogue.messages.empty()) << path << " holds no messages";
    for (const auto& [number, text] : catalogue.messages) {
      int line_number = 0;
      for (const auto& line : lines_of(text)) {
        ++line_number;
        auto got = widest_columns(line);
        if (auto* error = got.error()) {
          ADD_FAILURE() << path.filename() << " message " << number << " line " << line_number
                        << ": " << *error;
        } else {
          EXPECT_LE(got.value(), kMaxColumns)
              << path.filename() << " message " << number << " line " << line_number;
        }
      }
    }
  }
}

// A prompt that ended its line would put the player's typing below it; a
// text that did not would run the next message on after it.
TEST(ShippedCatalogues, GlimmerwellPromptsStayOnTheirLine) {
  const fs::path path = defaults_dir() / "obrix.mcv";
  ASSERT_TRUE(fs::exists(path)) << path;
  const host::Catalogue catalogue = load_or_fail(path);
  const std::set<int> prompts = {
      obrix::kMsgMenuPrompt,  obrix::kMsgDPrompt,        obrix::kMsgLineMode,
      obrix::kMsgTPrompt,     obrix::kMsgTOfferQuestion, obrix::kMsgMPrompt,
      obrix::kMsgBoonPrompt,  obrix::kMsgWeaponCurrent,  obrix::kMsgArmourCurrent,
  };
  // Going by the program's own table, not the catalogue's, also finds a message that the catalogue
  // lacks.
  for (const auto& entry : obrix::kMessageEntries) {
    auto it = catalogue.messages.find(entry.number);
    if (it == catalogue.messages.end()) {
      ADD_FAILURE() << "message " << entry.number << " is missing";
      continue;
    }
    // An empty text counts as not ending its line, so it passes as a prompt but fails as any other
    // message. Testing for it first keeps back() off an empty string.
    const bool ends_line = !it->second.empty() && it->second.back() == '\n';
    if (prompts.count(entry.number))
      EXPECT_FALSE(ends_line) << "prompt " << entry.number << " ends its line";
    else
      EXPECT_TRUE(ends_line) << "message " << entry.number << " does not end its line";
  }
  // The option must be both present and switched on; the test against end() comes first because a
  // missing entry has no value to look at.
  auto visits = catalogue.options.find(obrix::kOptVisitsAllowed);
  EXPECT_TRUE(visits != catalogue.options.end() && visits->second)
      << "a new data directory would turn every visitor away";
}

}  // namespace
