// Moving a channel out of the game: to an in-game module, or back to the
// host's menu.
#pragma once

#include <cstdint>

namespace haldrim {

// Hands the current channel's player to the module of `state`: writes the
// hand-over file TEMP<channel>.TMP ("HALDRIM", then the record number, one
// per line), moves the channel to that state with sub-state 0, removes the
// interceptor and injects status 3. When no loaded module has the state (a
// road of IGMLIST.DAT that leads nowhere now) or the file cannot be
// written, no file is left and the player stays at the list, told so.
// Returns 1.
int16_t hand_over(int16_t state, int16_t record);

// A hand-over file is only ever read by the module it was written for, for
// the user now on the channel: the game removes the channel's file when a
// session there begins and ends, and every channel's at start-up and at
// shutdown.
void delete_hand_over_file(int16_t channel);
void delete_all_hand_over_files();

// Sends the output, removes the interceptor and moves the current channel
// back to the host's main menu (status 3). Returns 1.
int16_t leave_game();

}  // namespace haldrim
