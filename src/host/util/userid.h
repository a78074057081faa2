// User-ids are the same without regard to the case of their letters: the one
// rule that the account store, the log-on dialogue, the SSH log-on and the
// runtime's one session per user-id all follow.
#pragma once

#include <string>
#include <string_view>

#include "text/ascii.h"

namespace host {

inline bool same_userid(std::string_view a, std::string_view b) { return obrix::same_folded(a, b); }

// A user-id as the console shows it where a caller named it: in quotes, its
// first 30 bytes with control characters, bytes past ASCII, the quote and
// the backslash written as \xNN, and "..." after the quote when it was
// longer, so that the line stays one line of plain text whatever it holds.
std::string shown_userid(std::string_view tried);

}  // namespace host
