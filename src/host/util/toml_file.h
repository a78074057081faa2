// Reading the host's small TOML files (catalogues, module descriptions) with
// errors as "file:line: reason". Internal to the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <toml++/toml.h>

#include "host/util/result.h"

namespace host::detail {

// Reads and parses path; shown_name is the file name that errors carry. A
// file that cannot be read gives "file: reason" (there is no line to name).
Result<toml::table> read_toml_file(const std::filesystem::path& path, std::string_view shown_name);

// The same for text already in memory (an embedded default file).
Result<toml::table> parse_toml_text(std::string_view text, std::string_view shown_name);

// "file:line: reason" for a place in a parsed file.
std::string toml_error(std::string_view shown_name, const toml::source_region& where,
                       std::string_view reason);

}  // namespace host::detail
