// Host output as a user reads it: the colour sequences (ESC [ ... final
// byte) taken out, everything else as it was.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

inline std::string without_colours(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace test_support
