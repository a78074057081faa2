// A new character: the name check and the starting figures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "player/record.h"

namespace haldrim {

enum class NameProblem {
  kNone,
  kEmpty,    // nothing but spaces
  kTooLong,  // more than 20 characters, colour codes included
  kUnfit,    // a character outside printable ASCII, the clear-screen code,
             // or nothing visible once the colour codes are translated
};

// True for the answers to the name prompt that may go back to the host's
// menu: Enter alone (a blank line), or a lone q (either case, spaces around
// it allowed), as q is the way back at every other prompt of the game; so
// no character is called q.
bool leaves_at_name(std::string_view typed);

// Checks a typed name; spaces at either end do not count. On kNone, name
// holds the name as it goes into the record.
NameProblem check_name(std::string_view typed, std::string& name);

// sex: 0 male, 1 female. class_id: 1..3.
inline constexpr uint8_t kClassCount = 3;

// A fresh record for the user's new character, with starting figures that
// make every activity of the in-game modules meaningful: a weapon and an
// armour above the bare row, fights, gold for a paid try, a few gems.
obrix::PlayerRecord new_character(std::string_view name, std::string_view owner, uint8_t sex,
                                  uint8_t class_id);

}  // namespace haldrim
