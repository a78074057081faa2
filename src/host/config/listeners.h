// Where each of the host's listeners binds: its own command-line option
// first, then its table in host.toml, then --bind (for the address) or the
// built-in port. --bind is telnet's own option and the default address of
// the others. The listeners themselves are the rows of the front ends'
// table (net/front_ends/front_ends.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/config/host_config.h"

namespace host {

// What the command line gave; unset when an option was not given.
struct ListenerFlags {
  std::optional<std::string> bind = {};  // --bind: telnet's own, and everyone's default
  struct Own {
    std::optional<std::string> bind = {};  // --web-bind
    std::optional<uint16_t> port = {};     // --web-port
  };
  // By the listener's host.toml table ("web").
  std::map<std::string, Own, std::less<>> own = {};
};

inline constexpr const char* kBindOption = "--bind";

// One listener as the host's settings know it.
struct ListenerSpec {
  const char* table;        // in host.toml, "telnet": [telnet]
  const char* bind_option;  // kBindOption for telnet
  const char* port_option;
  uint16_t default_port;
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

ListenAt resolve_listener(const ListenerSpec& spec, const ListenerFlags& flags,
                          const HostConfig& config);

}  // namespace host
