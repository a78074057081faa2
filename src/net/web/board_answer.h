// The answer at /board.json: what the page shows that is the board's own,
// its name (the host's texts), as the page's title and heading.
#pragma once

#include <string>
#include <string_view>

namespace net::web {

// {"name":"..."} for the board's name as the host's texts give it (CP437,
// colours translated): one line of plain text in UTF-8, without escape
// sequences or control bytes and trimmed; "" when nothing is left.
std::string board_answer(std::string_view name);

}  // namespace net::web
