// One Enter is one carriage return, however the terminal sends it.
#include "term/line_ends.h"

namespace term {

void EnterKeys::fold(std::string_view bytes, std::string& keys) {
  for (const char c : bytes) {
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n' || c == '\0') continue;  // the rest of CR LF or CR NUL
    }
    if (c == '\r') {
      keys += '\r';
      after_cr_ = true;
    } else if (c == '\n') {
      keys += '\r';  // a client that sends bare line feeds
    } else if (c != '\0') {
      keys += c;
    }
  }
}

void append_crlf(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + text.size() / 8);
  // Whole stretches between line ends at once: this runs for every byte of
  // output.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      out.append(text, at);
      break;
    }
    out.append(text, at, end - at);
    out += "\r\n";
    at = end + 1;
  }
}

}  // namespace term
