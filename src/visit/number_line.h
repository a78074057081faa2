// The numbers on the lines the game and the module write for each other: a
// hand-over file's record line and an IGMLIST.DAT entry's state line. The
// game that lists the entries, the way back that looks its own game up, the
// arrival and the data directory's check all read them here, one way: the
// way the host's text_to_long reads a number.
#pragma once

#include <cstdint>
#include <optional>

namespace obrix {

// The number at the start of `line`, as text_to_long reads it: blanks
// (space, tab, line feed, ...) before it, a sign, decimal digits, and the
// rest of the line ignored; beyond 32 bits the number stays at the limit.
// std::nullopt when no digit follows the blanks and the sign (the line
// names no number, where text_to_long would give 0), and when `cut` says the
// line was cut at its buffer and the digits run to the cut (the number may
// go on past it).
std::optional<int32_t> line_number(const char* line, bool cut = false);

// The state an IGMLIST.DAT state line gives (with or without its line
// feed), read by line_number: 0 to 32767, else std::nullopt (no number, a
// negative one, one beyond 16 bits). Which numbers name a module is the
// caller's to decide.
std::optional<int16_t> state_line_number(const char* line, bool cut = false);

}  // namespace obrix
