#include "net/web/board_answer.h"

#include "net/web/cp437.h"
#include "net/web/page_text.h"
#include "text/ascii.h"

namespace net::web {

std::string board_answer(std::string_view name) {
  const std::string plain = plain_text(name);
  Cp437 cp437;
  const std::string utf8 = cp437.to_utf8(obrix::trim(plain));
  // Control bytes are gone: only the quote and the backslash need a
  // backslash before them.
  std::string answer = "{\"name\":\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') answer += '\\';
    answer += c;
  }
  answer += "\"}";
  return answer;
}

}  // namespace net::web
