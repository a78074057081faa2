#include "text/colour.h"

#include <algorithm>
#include <cstring>

namespace obrix {
namespace {

constexpr std::size_t kMaxResult = 999;

struct Code {
  char code;
  const char* sequence;
};

// The single codes after a backquote.
constexpr Code kSingleCodes[] = {
    {'c', "\x1b[2J\n\n"}, {'1', "\x1b[0;34m"}, {'2', "\x1b[0;32m"}, {'3', "\x1b[0;36m"},
    {'4', "\x1b[0;31m"},  {'5', "\x1b[0;35m"}, {'6', "\x1b[0;33m"}, {'7', "\x1b[0;37m"},
    {'8', "\x1b[1;30m"},  {'9', "\x1b[1;34m"}, {'0', "\x1b[1;32m"}, {'!', "\x1b[1;36m"},
    {'@', "\x1b[1;31m"},  {'#', "\x1b[1;35m"}, {'$', "\x1b[1;33m"}, {'%', "\x1b[1;37m"},
};

// The backgrounds after a backquote and "r". Their digits do not follow the
// foreground order: 3 is yellow, 6 white, 7 cyan.
constexpr Code kBackgrounds[] = {
    {'0', "\x1b[40m"}, {'1', "\x1b[44m"}, {'2', "\x1b[42m"}, {'3', "\x1b[43m"},
    {'4', "\x1b[41m"}, {'5', "\x1b[45m"}, {'6', "\x1b[47m"}, {'7', "\x1b[46m"},
};

template <std::size_t N>
const char* find_code(const Code (&table)[N], char code) {
  for (const Code& c : table) {
    if (c.code == code) return c.sequence;
  }
  return nullptr;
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
    const char* sequence = find_code(kSingleCodes, code);
    if (sequence == nullptr && code == 'r') {
      ++at;                  // the background digit
      if (at >= end) break;  // a trailing backquote and "r" add nothing
      sequence = find_code(kBackgrounds, text[at]);
    }
    ++at;
    if (sequence != nullptr && !append(sequence, std::strlen(sequence))) break;
  }
  return out;
}

void ColourStripper::feed(std::string_view in, std::string& out) {
  constexpr char kEscape = '\x1b';
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText:
        if (c == kEscape) {
          state_ = State::kEscape;
        } else {
          out += c;
        }
        break;
      case State::kEscape:
        if (c == '[') {
          state_ = State::kSequence;
          break;
        }
        // Not a sequence of ours: the ESC and the byte go on as they came.
        out += kEscape;
        if (c == kEscape) break;
        out += c;
        state_ = State::kText;
        break;
      case State::kSequence:
        if (b >= 0x40 && b <= 0x7e) {
          state_ = State::kText;
        } else if (b < 0x20 || b > 0x3f) {
          // No sequence holds this byte: it ends the one begun, which is
          // dropped, and goes on as itself.
          state_ = c == kEscape ? State::kEscape : State::kText;
          if (c != kEscape) out += c;
        }
        break;
    }
  }
}

}  // namespace obrix
