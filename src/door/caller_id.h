// Who a door's caller is on this host: a user-id of its own for each board
// and caller, so that a caller of a board never plays the character of one
// of the host's own accounts (even of the same name) or of another board's
// caller.
//
// The form is the caller's name, "@" and six hexadecimal digits naming the
// board: "Elsbeth@3fa2c1". A log-on prompt refuses "@" in a user-id, so no
// one can log on or sign up under it. It fits the player file's owner field
// (30 characters): a name longer than kCallerPart, or holding a "~", keeps
// its first 8 characters, then "~" and 14 hexadecimal digits of a BLAKE2b
// digest of the whole name ("Barthole~0c4f...@3fa2c1"). Such a user-id
// always holds a "~" where a plain one never does, and no caller can choose
// a name whose digest meets another's, so every caller of a board keeps a
// user-id of their own. Letters compare without regard to case, as every
// user-id does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace door {

// The most characters of a door user-id: the player file's owner field.
inline constexpr std::size_t kUseridMost = 30;
// The most characters the caller's name keeps before the board's mark.
inline constexpr std::size_t kCallerPart = kUseridMost - 7;

// The board's name as line 4 of DOOR32.SYS gives it, without the version
// that follows the name there ("Synchronet 3.19b" is "Synchronet", "Mystic
// BBS v1.12 A47" is "Mystic BBS"): the words before the first that starts
// with a digit, or with "v" and a digit. A board that upgrades keeps its
// callers. Blanks at either end are dropped; a line of nothing but a
// version is kept whole.
std::string board_name(std::string_view line);

// The user-id of `caller` (the drop file's alias, or real name) coming from
// the board named `board`. Neither may be empty or hold a control
// character (the drop file's reader refuses those).
std::string caller_userid(std::string_view board, std::string_view caller);

}  // namespace door
