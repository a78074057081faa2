/*
 * Parses the embedded default files that are catalogues into one static map, keyed by case-folded
 * name, when a catalogue is first asked for. A lookup folds its name the same way and returns a
 * pointer into that map, which does not change once built, so callers may keep it. Filling uses
 * the same lookup and copies only the missing messages.
 */
#include "host/catalogue/shipped.h"

#include <map>
#include <stdexcept>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "host/config/default_files.h"
#include "text/ascii.h"

namespace host {
namespace {

// The size test keeps the substr offset from wrapping below zero and wants a name before the
// extension: "a.mcv" passes, ".mcv" alone does not.
bool is_catalogue(std::string_view name) {
  return name.size() > 4 && obrix::same_folded(name.substr(name.size() - 4), ".mcv");
}

// Every shipped catalogue, parsed at first use: one that does not parse is a
// fault of the build, found by every test.
const std::map<std::string, Catalogue>& shipped() {
  static const std::map<std::string, Catalogue> catalogues = [] {
    std::map<std::string, Catalogue> parsed;
    for (const detail::DefaultFile& file : detail::default_files()) {
      if (!is_catalogue(file.name)) continue;
      auto loaded = parse_catalogue(
          std::string_view(reinterpret_cast<const char*>(file.bytes), file.size), file.name);
      if (auto* error = loaded.error()) throw std::logic_error("the shipped " + *error);
      parsed.emplace(obrix::folded(file.name), std::move(loaded).value());
    }
    return parsed;
  }();
  return catalogues;
}

}  // namespace

const Catalogue* shipped_catalogue(std::string_view file_name) {
  const auto& catalogues = shipped();
  const auto found = catalogues.find(obrix::folded(file_name));
  return found != catalogues.end() ? &found->second : nullptr;
}

void fill_from_shipped(Catalogue& catalogue, Console& console) {
  const Catalogue* ours = shipped_catalogue(catalogue.file_name);
  if (ours == nullptr) return;
  for (const auto& [number, text] : ours->messages) {
    // Only the number's presence counts: a message the catalogue holds, even an empty one, is
    // kept.
    if (catalogue.messages.contains(number)) continue;
    console.report_once(fmt::format("{}: message {} is missing; the shipped text is shown",
                                    catalogue.file_name, number));
    catalogue.messages.emplace(number, text);
  }
}

}  // namespace host
