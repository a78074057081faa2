// Backquote colour codes to ANSI sequences (see the README for the table).
#pragma once

#include <string>
#include <string_view>

namespace obrix {

// Translates the colour codes of text: a backquote and a code character
// become an ANSI sequence; unknown codes are dropped with their backquote.
// Never reads beyond the text's end. The result has at most 999 characters.
std::string colour_translate(std::string_view text);

// Takes colour out of text on its way to a terminal that shows none (an
// ASCII caller): every sequence colour_translate writes, and any other
// ESC [ sequence (parameters 0x30-0x3F, intermediates 0x20-0x2F, a final
// byte 0x40-0x7E), is dropped whole, also when a sequence is split between
// two calls. The clear-screen code keeps its two line feeds; every other
// byte passes.
class ColourStripper {
 public:
  // Appends to `out` what is left of `in`.
  void feed(std::string_view in, std::string& out);

 private:
  enum class State { kText, kEscape, kSequence };
  State state_ = State::kText;
};

}  // namespace obrix
