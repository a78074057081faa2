#include "text/colour.h"

#include <algorithm>
#include <cstring>

namespace obrix {
namespace {

constexpr std::size_t kMaxResult = 999;

// The single codes after a backquote.
const char* single_code(char code) {
  switch (code) {
    case 'c': return "\x1b[2J\n\n";
    case '1': return "\x1b[0;34m";
    case '2': return "\x1b[0;32m";
    case '3': return "\x1b[0;36m";
    case '4': return "\x1b[0;31m";
    case '5': return "\x1b[0;35m";
    case '6': return "\x1b[0;33m";
    case '7': return "\x1b[0;37m";
    case '8': return "\x1b[1;30m";
    case '9': return "\x1b[1;34m";
    case '0': return "\x1b[1;32m";
    case '!': return "\x1b[1;36m";
    case '@': return "\x1b[1;31m";
    case '#': return "\x1b[1;35m";
    case '$': return "\x1b[1;33m";
    case '%': return "\x1b[1;37m";
    default: return nullptr;
  }
}

// The backgrounds after a backquote and "r". Their digits do not follow the
// foreground order: 3 is yellow, 6 white, 7 cyan.
const char* background_code(char digit) {
  switch (digit) {
    case '0': return "\x1b[40m";
    case '1': return "\x1b[44m";
    case '2': return "\x1b[42m";
    case '3': return "\x1b[43m";
    case '4': return "\x1b[41m";
    case '5': return "\x1b[45m";
    case '6': return "\x1b[47m";
    case '7': return "\x1b[46m";
    default: return nullptr;
  }
}

}  // namespace

std::string colour_translate(std::string_view text) {
  // A zero inside the view ends the text, as it would a C string.
  const std::size_t end = std::min(text.size(), text.find('\0'));
  std::string out;
  // A sequence that would not fit whole is not begun: the result is cut there.
  auto append = [&out](const char* piece, std::size_t length) {
    if (out.size() + length > kMaxResult) return false;
    out.append(piece, length);
    return true;
  };

  std::size_t at = 0;
  while (at < end) {
    const char c = text[at];
    if (c != '`') {
      if (!append(&c, 1)) break;
      ++at;
      continue;
    }
    ++at;                  // the code character
    if (at >= end) break;  // a trailing backquote adds nothing
    const char code = text[at];
    const char* sequence = single_code(code);
    if (sequence == nullptr && code == 'r') {
      ++at;                  // the background digit
      if (at >= end) break;  // a trailing backquote and "r" add nothing
      sequence = background_code(text[at]);
    }
    ++at;
    if (sequence != nullptr && !append(sequence, std::strlen(sequence))) break;
  }
  return out;
}

}  // namespace obrix
