// The log-on policy that every front end follows, the dialog at the prompt
// (telnet, the web) and SSH alike: the attempts a connection has and the
// user-ids that name no account (`new` asks to sign up; the operator's is
// reserved, account_store.h). The words for a refused log-on are the host
// catalogue's (host_texts.h).
#pragma once

#include <string_view>

#include "host/util/userid.h"

namespace host {

// Failed log-ons a connection has before it is sent away; the dialog's
// LogonOptions::max_attempts, which SSH asks the dialog for.
inline constexpr int kDefaultMaxAttempts = 3;

// The user-id that asks to sign up instead of logging on.
inline constexpr std::string_view kSignUpUserid = "new";
inline bool asks_to_sign_up(std::string_view userid) { return same_userid(userid, kSignUpUserid); }

}  // namespace host
