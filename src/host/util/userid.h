// User-ids are the same without regard to the case of their letters: the one
// rule that the account store, the log-on dialogue, the SSH log-on and the
// runtime's one session per user-id all follow.
#pragma once

#include <string_view>

#include "text/ascii.h"

namespace host {

inline bool same_userid(std::string_view a, std::string_view b) { return obrix::same_folded(a, b); }

}  // namespace host
