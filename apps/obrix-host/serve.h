// `obrix-host serve`: the host, over telnet, the web and SSH.
#pragma once

#include <filesystem>

#include "host/config/defaults.h"
#include "host/config/listeners.h"
#include "host/runtime/runtime.h"

namespace net {

struct ServeOptions {
  std::filesystem::path data_dir = host::kDefaultDataDir;
  // --bind, --port, --web-bind, --web-port, --ssh-bind, --ssh-port as
  // given; host.toml and the defaults fill in the rest.
  host::ListenerFlags listen;
  int channels = host::kDefaultChannels;  // 1..host::kMaxChannels
  int clock_speed = 1;  // the loop's clock, faster for a test (net/loop_clock.h)
};

// Runs the host until SIGINT, SIGTERM or SIGHUP; returns the process's exit code.
int serve(const ServeOptions& options);

}  // namespace net
