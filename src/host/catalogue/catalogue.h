// Message catalogues: one TOML file per module (see the README), texts
// colour-translated when loaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "host/util/result.h"

namespace host {

struct Catalogue {
  std::string file_name;                 // as the module named it
  std::map<int, std::string> messages;   // number -> text (colour codes translated)
  std::map<int, bool> options;           // number -> yes/no
  std::map<int, int> lines;              // message number -> the file's line of its text
};

// Loads a catalogue file. On failure returns the error as "file:line: reason"
// (file as given in file_name), or "file: reason" when it cannot be read.
Result<Catalogue> load_catalogue(const std::filesystem::path& path, const std::string& file_name);
// The same for a catalogue's text already in memory (an embedded default).
Result<Catalogue> parse_catalogue(std::string_view text, const std::string& file_name);

}  // namespace host
