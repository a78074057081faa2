// `obrix-host play`: one session on the local terminal, on channel 0,
// logged on without a password as the operator (`sysop`, in any case) or as
// an existing account.
#pragma once

#include <filesystem>

#include "host/config/defaults.h"
#include <string>

namespace obrix {

struct PlayOptions {
  std::filesystem::path data_dir = host::kDefaultDataDir;
  std::string user = "sysop";
  int clock_speed = 1;  // the loop's clock, faster for a test (net/loop_clock.h)
};

// Runs the session until the user logs off, standard input closes or a stop
// signal arrives; returns the process's exit code.
int play(const PlayOptions& options);

}  // namespace obrix
