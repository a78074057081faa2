// The hand-over between the game and its in-game modules, as both sides
// keep it: the list of in-game modules, the file that carries a player over,
// the status that carries a moved channel on and the sub-state the game
// takes a returning player back at. The game and every in-game module
// include this header beside api.h; it holds facts only, no routine.
#pragma once

#include <cstdint>

namespace host {

// The list of in-game modules in the data directory: three-line entries
// (name, state number, menu line), the game's own first.
inline constexpr const char* kModuleList = "IGMLIST.DAT";

// The hand-over file of a channel, for format_text with the channel number
// (channel 3: TEMP3.TMP); the game writes it, the module reads and deletes
// it. A name is a hand-over file's when it is the prefix, decimal digits and
// the suffix.
inline constexpr const char* kHandOverFileFormat = "TEMP%d.TMP";
inline constexpr const char* kHandOverPrefix = "TEMP";
inline constexpr const char* kHandOverSuffix = ".TMP";

// The status passed to inject_status right after moving a channel to
// another module's state (or back to one's own): the host carries on with
// the channel under that state, calling its owner with no input.
inline constexpr int16_t kStatusCarryOn = 3;

// The sub-state at which the game takes back a player an in-game module
// hands back; it belongs to the game and is none of a module's sub-states.
inline constexpr int16_t kGameReturnSubstate = 32000;

}  // namespace host
