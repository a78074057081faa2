// The host's configuration file, host.toml in the data directory:
//
//   # OBRIX host configuration
//   modules = ["HALDRIM.MDF", "OBRIX.MDF"]   # loaded in this order
//   [session]
//   logon_idle_seconds = 120     # idle log-off before log-on
//   idle_seconds = 900           # idle log-off after log-on
//   [telnet]
//   port = 2323                  # (see listeners.h: the command line wins)
//   bind = "127.0.0.1"
//   [web]
//   port = 8080                  # 0: no web terminal
//   bind = "127.0.0.1"
//   trusted_proxies = []         # addresses of reverse proxies in front
//   hosts = []                   # names the page may be reached by; empty: any
//   [ssh]
//   port = 2222                  # 0: no SSH
//   bind = "127.0.0.1"
//   [limits]                     # 0 turns a limit off
//   per_address = 8              # open connections from one address
//   failed_logons = 5            # failures before further attempts wait
//   signups_per_hour = 3         # new accounts from one address an hour
//   logon_seconds = 120          # from connecting to logging on, at most
//   pre_logon = (derived)        # callers not yet logged on, at once
//   pre_logon_start = (derived)  # from this many of them on, newcomers refused at random
//   pre_logon_quiet_seconds = 20 # a silent caller before log-on may make room after this
//   hashing_workers = 0          # passwords hashed at once; 0: from the cores and memory
//   hashing_memory_mb = 256      # memory those hashes may take together (64 MB each)
//   [metrics]
//   port = 0                     # GET /metrics for a Prometheus server; 0: off
//   bind = "127.0.0.1"           # the address it listens on
//   [door]
//   board = "..."                # whose callers `obrix-host door` serves;
//                                # unset: the board its drop file names
//
// `modules` is required (it may be empty); the tables and their keys are
// optional and default to the values shown. Unknown keys are refused so
// that a misspelt setting does not go unnoticed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/util/result.h"

namespace host {

// A listener's address and port as host.toml sets them; unset where it
// says nothing (the command line's or the built-in default then).
struct ListenerConfig {
  std::optional<std::string> bind;  // an IPv4 or IPv6 address, as written
  std::optional<uint16_t> port;
};

struct HostConfig {
  std::vector<std::string> modules;  // description file names, in load order
  int logon_idle_seconds = 120;      // idle log-off before log-on
  int idle_seconds = 900;            // idle log-off after log-on
  // The reverse proxies whose X-Forwarded-For names the player's address
  // (IPv4 or IPv6 addresses, as written).
  std::vector<std::string> trusted_proxies;
  // The names (lower case) a browser may reach the web terminal by; a
  // request for another is refused. Empty: any.
  std::vector<std::string> web_hosts;
  // Abuse limits; 0 turns one off.
  int per_address = 8;       // open connections from one remote address
  int failed_logons = 5;     // failed log-ons (per user-id, per address) before attempts wait
  int signups_per_hour = 3;  // new accounts from one remote address in an hour
  int logon_seconds = 120;   // from a connection's opening to its log-on, whatever is typed
  // Connections not logged on at once, past which a newcomer is refused
  // (or takes the place of one silent for pre_logon_quiet_seconds); -1 (not
  // set): a quarter of the channels, at least twice per_address. From
  // pre_logon_start of them on, newcomers are refused at random, more the
  // fuller it is; -1 (not set): half of pre_logon.
  int pre_logon = -1;
  int pre_logon_start = -1;
  int pre_logon_quiet_seconds = 20;
  // Password hashing: hashes at once (0: as many as the cores, within the
  // memory), and the memory in megabytes they may take together.
  int hashing_workers = 0;
  int hashing_memory_mb = 256;
  // [telnet], [web] and [ssh]: port and bind.
  ListenerConfig telnet;
  ListenerConfig web;
  ListenerConfig ssh;
  // One of those by its table's name; none set for another name.
  const ListenerConfig& listener(std::string_view table) const;
  // The metrics port (0: off) and the address it listens on.
  int metrics_port = 0;
  std::string metrics_bind = "127.0.0.1";
  // The board whose callers a door serves; "" (not set): the one the drop
  // file names.
  std::string door_board;
};

// Reads host.toml from data_dir; on failure the error as "host.toml:line:
// reason" (or "host.toml: reason" when there is no line to name).
Result<HostConfig> read_host_config(const std::filesystem::path& data_dir);

}  // namespace host
