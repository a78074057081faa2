// Reading a TOML file with the file, line and reason of what is wrong.
#include "host/util/toml_file.h"

#include <fmt/format.h>

#include "host/util/regular_file.h"

namespace host::detail {

Result<toml::table> read_toml_file(const std::filesystem::path& path, std::string_view shown_name) {
  std::string content;
  const RegularFileRead read = read_regular_file(path, content);
  // This failure comes before parsing, so the message carries the shown name and the reason but no
  // line.
  if (!read.ok)
    return Status::error(fmt::format("{}: cannot be read: {}", shown_name, read.reason));
  return parse_toml_text(content, shown_name);
}

Result<toml::table> parse_toml_text(std::string_view text, std::string_view shown_name) {
  // The parser reports bad syntax by throwing; catching parse_error here turns it into a failed
  // Result, so callers handle syntax and read errors alike.
  try {
    return toml::parse(text, shown_name);
  } catch (const toml::parse_error& e) {
    return Status::error(toml_error(shown_name, e.source(), e.description()));
  }
}

std::string toml_error(std::string_view shown_name, const toml::source_region& where,
                       std::string_view reason) {
  // Names the line where the region begins, giving for instance "a.toml:3: reason".
  return fmt::format("{}:{}: {}", shown_name, where.begin.line, reason);
}

}  // namespace host::detail
