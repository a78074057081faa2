// `obrix-host serve`: the host, over telnet, the web and SSH.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace net {

struct ServeOptions {
  std::filesystem::path data_dir = "./obrix-data";
  std::string bind = "127.0.0.1";
  uint16_t port = 2323;      // telnet
  uint16_t web_port = 8080;  // the web terminal; 0: none
  uint16_t ssh_port = 2222;  // 0: no SSH
  int channels = 64;  // 1..256
};

// Runs the host until SIGINT, SIGTERM or SIGHUP; returns the process's exit code.
int serve(const ServeOptions& options);

}  // namespace net
