// Moving a channel out of the game: to an in-game module, or back to the
// host's menu.
#pragma once

#include <cstdint>

namespace haldrim {

// Hands the current channel's player to the module of `state`: writes the
// hand-over file TEMP<channel>.TMP ("HALDRIM", then the record number, one
// per line), moves the channel to that state with sub-state 0, removes the
// interceptor and injects status 3. When the file cannot be written the
// player stays at the list, told so. Returns 1.
int16_t hand_over(int16_t state, int16_t record);

// Sends the output, removes the interceptor and moves the current channel
// back to the host's main menu (status 3). Returns 1.
int16_t leave_game();

}  // namespace haldrim
