/*
 * Works out how many terminal columns one line of a message can take at its widest, before any
 * values are known. It walks the bytes once: escape sequences add nothing, plain bytes and "%%"
 * add one, and a conversion adds its widest value. Other control characters, including a newline,
 * are errors, so callers split the text first.
 */
#include "check/columns.h"

#include <algorithm>
#include <string_view>

namespace check {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

host::Result<std::size_t> widest_columns(const std::string& line, std::size_t widest_text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Unsigned, so bytes from 0x80 up count as a column and are not taken for control characters.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b) {
      // CSI: ESC '[' parameters, then one final byte in @..~.
      if (i + 1 < line.size() && line[i + 1] == '[') {
        i += 2;
        while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
        continue;
      }
      return host::Status::error("an escape that is not a CSI sequence");
    }
    if (c < 0x20 || c == 0x7f) return host::Status::error("control character " + std::to_string(c));
    if (c != '%') {
      ++columns;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '%') {
      ++columns;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < line.size() && std::string_view("-+ #0").find(line[j]) != std::string_view::npos) ++j;
    std::size_t width = 0;
    while (j < line.size() && is_digit(line[j])) width = width * 10 + static_cast<std::size_t>(line[j++] - '0');
    if (j < line.size() && line[j] == '.') {
      ++j;
      while (j < line.size() && is_digit(line[j])) ++j;
    }
    if (j >= line.size()) return host::Status::error("a conversion cut short");
    const std::size_t value = line[j] == 's' ? widest_text : kWidestNumber;
    // A field width pads but never cuts: "%-20s" with a widest text of 30 counts 30, "%40s" counts
    // 40.
    columns += std::max(width, value);
    i = j;
  }
  return columns;
}

}  // namespace check
