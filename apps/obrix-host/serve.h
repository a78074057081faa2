// `obrix-host serve`: the host, over telnet, the web and SSH.
#pragma once

#include <filesystem>

#include "host/config/listeners.h"

namespace net {

struct ServeOptions {
  std::filesystem::path data_dir = "./obrix-data";
  // --bind, --port, --web-bind, --web-port, --ssh-bind, --ssh-port as
  // given; host.toml and the defaults fill in the rest.
  host::ListenerFlags listen;
  int channels = 64;  // 1..256
  int clock_speed = 1;  // the loop's clock, faster for a test (net/loop_clock.h)
};

// Runs the host until SIGINT, SIGTERM or SIGHUP; returns the process's exit code.
int serve(const ServeOptions& options);

}  // namespace net
