// Where each of the host's listeners binds: its own command-line option
// first, then its table in host.toml, then --bind (for the address) or the
// built-in port. --bind is telnet's own option and the default address of
// the other two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/config/host_config.h"

namespace host {

// What the command line gave; unset when an option was not given.
struct ListenerFlags {
  std::optional<std::string> bind = {};  // --bind
  std::optional<std::string> web_bind = {};
  std::optional<std::string> ssh_bind = {};
  std::optional<uint16_t> port = {};  // --port, telnet's
  std::optional<uint16_t> web_port = {};
  std::optional<uint16_t> ssh_port = {};
};

inline constexpr const char* kDefaultBind = "127.0.0.1";
inline constexpr uint16_t kDefaultTelnetPort = 2323;
inline constexpr uint16_t kDefaultWebPort = 8080;
inline constexpr uint16_t kDefaultSshPort = 2222;

// One listener's address and port, with the setting each came from
// ("--ssh-port", "host.toml [ssh] port"), so that a failure to listen names
// what the operator would change. Port 0 of a listener that may be off
// turns it off; a listener given port 0 without a setting name (a test's)
// takes any free port.
struct ListenAt {
  std::string address;
  uint16_t port = 0;
  std::string address_setting = {};
  std::string port_setting = {};
};

struct Listeners {
  ListenAt telnet;
  ListenAt web;  // port 0: no web terminal
  ListenAt ssh;  // port 0: no SSH
};

Listeners resolve_listeners(const ListenerFlags& flags, const HostConfig& config);

}  // namespace host
