// `obrix-host door DROPFILE [--data DIR]`: one caller of another board, who
// plays HALDRIM and its in-game modules and leaves. The board wrote the drop
// file (DOOR32.SYS or DOOR.SYS) and hands the caller over on standard input
// and output or on a telnet socket it left open. The caller goes straight
// into HALDRIM on the channel of the node's number, under a user-id of the
// board's callers (door/caller_id.h); where HALDRIM would hand them back to
// the host's main menu, the door ends.
#pragma once

#include <filesystem>

#include "host/config/defaults.h"

namespace obrix {

struct DoorOptions {
  std::filesystem::path drop_file;
  std::filesystem::path data_dir = host::kDefaultDataDir;
  int clock_speed = 1;  // the loop's clock, faster for a test (net/loop_clock.h)
};

// Runs the caller's session. Returns 0 when it ended ("q" in HALDRIM, the
// time up, a hang-up, a stop signal); 1, with the reason on standard error,
// when it could not begin: a drop file or socket it cannot use (nothing is
// written then), or a data directory that cannot be used.
int door(const DoorOptions& options);

}  // namespace obrix
