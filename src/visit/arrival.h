// A player's arrival from the game and the hand-back to it.
#pragma once

#include <cstdint>

namespace obrix {

// The whole arrival: admit, turn away or hand back. Returns the input
// routine's result.
int16_t arrival_sequence();
// Prepares the visit record from the hand-over file and the player record.
// 1 when the visit can go on, 0 when it cannot.
int16_t arrive();
// Moves the channel to the game named `game` (its IGMLIST.DAT name line,
// line feed included). 1 when handed over, 0 when it failed.
int16_t hand_back(const char* game);

}  // namespace obrix
