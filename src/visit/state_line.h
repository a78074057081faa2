// The state line of an IGMLIST.DAT entry, read the same way by the game that
// lists the entries and by the way back that looks its own game up.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace obrix {

// The number a state line gives, the line taken without its line feed:
// decimal digits with spaces before and after them allowed, and nothing
// else, within 0..32767. std::nullopt for any other line (empty, a sign,
// other characters, a number beyond 16 bits). Which numbers name a module
// is the caller's to decide.
std::optional<int16_t> state_line_number(std::string_view line);

}  // namespace obrix
