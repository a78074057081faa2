#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "host/catalogue/catalogue.h"
#include "visit/messages.h"

namespace obrix {
namespace {

// The values a format text takes, in order: 's' for %s, 'd' for an integer
// conversion, '?' for anything the module never passes a value to.
std::string conversions(const std::string& text) {
  std::string kinds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && std::string_view("-+ #0").find(text[j]) != std::string_view::npos)
      ++j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    }
    const char c = j < text.size() ? text[j] : '\0';
    if (c == 's') {
      kinds += 's';
    } else if (c != '\0' && std::string_view("diuxXc").find(c) != std::string_view::npos) {
      kinds += 'd';
    } else {
      kinds += '?';
    }
    i = j;
  }
  return kinds;
}

TEST(Conversions, Scanner) {
  EXPECT_EQ(conversions("plain"), "");
  EXPECT_EQ(conversions("%s and %d, 100%% %-5.2s %05x %c"), "sdsdd");
  EXPECT_EQ(conversions("%f %n %"), "???");
}

TEST(MessageSpecs, CoverEveryNumberTheModuleUses) {
  std::set<int> numbers;
  for (const MessageEntry& entry : kMessageEntries) {
    EXPECT_TRUE(numbers.insert(entry.number).second) << "twice: " << entry.number;
    EXPECT_EQ(std::string(entry.values).find_first_not_of("sd"), std::string::npos) << entry.number;
  }
  std::set<int> expected = {4, 5};
  for (int n = 7; n <= 59; ++n) expected.insert(n);
  EXPECT_EQ(numbers, expected);
}

std::vector<std::filesystem::path> shipped_catalogues() {
  std::vector<std::filesystem::path> found;
  const char* source = std::getenv("OBRIX_SOURCE_DIR");
  if (source == nullptr) return found;
  const auto dir = std::filesystem::path(source) / "data" / "defaults";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    // The module's catalogues: the game ships its own beside them.
    std::string stem = e.path().stem().string();
    for (char& c : stem) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (e.path().extension() == ".mcv" && stem.starts_with("obrix")) found.push_back(e.path());
  }
  return found;
}

TEST(ShippedCatalogues, FitEveryMessageTheModuleShows) {
  ASSERT_NE(std::getenv("OBRIX_SOURCE_DIR"), nullptr) << "OBRIX_SOURCE_DIR is not set";
  const auto catalogues = shipped_catalogues();
  ASSERT_FALSE(catalogues.empty()) << "no catalogue found under data/defaults";
  for (const auto& path : catalogues) {
    auto loaded = host::load_catalogue(path, path.filename().string());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    const host::Catalogue& catalogue = loaded.value();
    for (const MessageEntry& entry : kMessageEntries) {
      const auto it = catalogue.messages.find(entry.number);
      ASSERT_NE(it, catalogue.messages.end()) << path << ": no message " << entry.number;
      EXPECT_EQ(conversions(it->second), entry.values) << path << ": message " << entry.number;
    }
    EXPECT_TRUE(catalogue.options.contains(kOptVisitsAllowed)) << path << ": no option 2";
  }
}

}  // namespace
}  // namespace obrix
