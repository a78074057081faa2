#include "net/line_ends.h"

namespace net {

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
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
}

}  // namespace net
