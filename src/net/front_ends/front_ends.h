// The table of the front ends `serve` listens for: each row its kind, its
// host.toml table, its options, its built-in port and its listen step. A
// new front end is its folder of src/net and one row here; serve's command
// line (apps/obrix-host/main.cpp) and its start (serve.cpp) read the rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/config/listeners.h"
#include "host/util/status.h"

namespace host {
class Logon;
class Runtime;
}  // namespace host

namespace net {

class Server;

// What the listen steps have to work with. `held`: what a front end keeps
// while the host serves (SSH's keys and sessions); it goes after the
// server, whose connections use it.
struct FrontEndWiring {
  Server& server;
  host::Runtime& runtime;
  host::Logon& logon;
  std::filesystem::path data_dir;
  std::vector<std::shared_ptr<void>>& held;
};

struct FrontEnd {
  host::ListenerSpec listener;  // its table, options and built-in port
  const char* bind_help;
  const char* port_help;
  bool may_be_off;  // port 0 turns it off (telnet is always served)
  // Binds and listens at `at` (bound, not accepting before the server
  // starts); the console's line about it in `said`, or an error text that
  // names the setting to change.
  host::Status (*listen)(FrontEndWiring& wiring, const host::ListenAt& at, std::string& said);
};

// host:port of a URL; an IPv6 address in brackets.
std::string url_authority(const std::string& address, uint16_t port);

// Telnet first: its line ("listening on ...") is the console's last of the
// start.
std::span<const FrontEnd> front_ends();

}  // namespace net
