#include "net/web/page_text.h"

namespace net::web {

void PageText::typed(std::string_view message, std::string& keys) {
  typed_.clear();
  cp437_.from_utf8(message, typed_);
  enter_.fold(typed_, keys);
}

void PageText::shown(std::string_view text, std::string& utf8) {
  lines_.clear();
  term::append_crlf(text, lines_);
  cp437_.to_utf8(lines_, utf8);
}

}  // namespace net::web
