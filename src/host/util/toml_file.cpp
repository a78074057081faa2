// Reading a TOML file with the file, line and reason of what is wrong.
#include "host/util/toml_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace host::detail {

std::variant<toml::table, std::string> read_toml_file(const std::filesystem::path& path,
                                                      std::string_view shown_name) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return fmt::format("{}: cannot be read: it is a directory", shown_name);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fmt::format("{}: cannot be read: {}", shown_name, std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return fmt::format("{}: cannot be read: {}", shown_name, std::strerror(errno));
  try {
    return toml::parse(std::string_view(content.view()), shown_name);
  } catch (const toml::parse_error& e) {
    return toml_error(shown_name, e.source(), e.description());
  }
}

std::string toml_error(std::string_view shown_name, const toml::source_region& where,
                       std::string_view reason) {
  return fmt::format("{}:{}: {}", shown_name, where.begin.line, reason);
}

}  // namespace host::detail
