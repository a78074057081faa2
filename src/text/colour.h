// Backquote colour codes to ANSI sequences (see the README for the table).
#pragma once

#include <string>
#include <string_view>

namespace obrix {

// Translates the colour codes of text: a backquote and a code character
// become an ANSI sequence; unknown codes are dropped with their backquote.
// Never reads beyond the text's end. The result has at most 999 characters.
std::string colour_translate(std::string_view text);

}  // namespace obrix
