// The current channel's player record between its file and player_copy,
// by the visit record's file name and record number.
#pragma once

namespace obrix {

// The current channel's record into player_copy; true when read whole.
bool load_player();
// player_copy back over the current channel's record, only when the last
// load_player of this host call read it whole. True when written.
bool save_player();
// Called at the start of every host call into the module: forgets the load.
void begin_host_call();

}  // namespace obrix
