/*
 * Cleans a text to printable ASCII and breaks it into lines; operator_message() cleans first,
 * because wrap() splits at spaces only and would count a line feed as an ordinary character.
 */
#include "host/control/notice.h"

namespace host::control {

std::string plain_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') {
      // Leading space is dropped and a run collapses: " a\t\n b" gives "a b".
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(byte > 32 && byte < 127 ? ch : '?');
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string wrap(std::string_view text, std::size_t columns) {
  std::string out;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(pos, end - pos);
    pos = end;
    while (!word.empty()) {
      // One column goes to the joining space: with 10 columns and "hello" there is room for 4. A
      // full line is flushed below, so this cannot wrap below zero. columns must be at least 1, or
      // a word would never shrink.
      const std::size_t room = line.empty() ? columns : columns - line.size() - 1;
      if (word.size() <= room) {
        if (!line.empty()) line.push_back(' ');
        line += word;
        word = {};
      } else if (line.empty()) {
        line += word.substr(0, columns);  // a word wider than a line is cut
        word.remove_prefix(columns);
      }
      if (!word.empty() || line.size() == columns) {
        out += line;
        out.push_back('\n');
        line.clear();
      }
    }
  }
  if (!line.empty()) {
    out += line;
    out.push_back('\n');
  }
  return out;
}

std::string operator_message(std::string_view text) {
  return wrap("Message from the operator: " + plain_text(text));
}

}  // namespace host::control
