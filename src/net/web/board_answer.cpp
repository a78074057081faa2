#include "net/web/board_answer.h"

#include "host/control/json.h"
#include "net/web/cp437.h"
#include "net/web/page_text.h"
#include "text/ascii.h"

namespace net::web {

std::string board_answer(std::string_view name) {
  const std::string plain = plain_text(name);
  Cp437 cp437;
  return host::control::write_json({{"name", cp437.to_utf8(obrix::trim(plain))}});
}

}  // namespace net::web
