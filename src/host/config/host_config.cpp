// Reading host.toml into the host's settings.
#include "host/config/host_config.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>
#include <toml++/toml.h>

#include "host/files/data_files.h"
#include "host/files/file_names.h"
#include "host/util/regular_file.h"
#include "host/util/status.h"
#include "text/ascii.h"

namespace host {

namespace {

std::string at(const toml::source_region& where, std::string_view reason) {
  return fmt::format("{}:{}: {}", kHostConfigFile, where.begin.line, reason);
}

// A number of seconds: a positive integer that fits an int.
Result<int> read_seconds(const toml::key& key, const toml::node& node) {
  // value() may convert from another type, such as the float 5.0, so is_integer is what insists on
  // a whole number in the file. The upper bound keeps the cast below from losing digits.
  const auto value = node.value<int64_t>();
  if (!node.is_integer() || !value || *value <= 0 || *value > std::numeric_limits<int>::max())
    return Status::error(
        at(node.source(), fmt::format("{} must be a positive whole number of seconds", key.str())));
  return static_cast<int>(*value);
}

// Each known key selects the member to fill, so both settings go through the same check. A key
// left out keeps the default already in config.
Status read_session(const toml::table& session, HostConfig& config) {
  for (const auto& [key, node] : session) {
    int* target = nullptr;
    if (key.str() == "logon_idle_seconds") target = &config.logon_idle_seconds;
    else if (key.str() == "idle_seconds") target = &config.idle_seconds;
    else
      return Status::error(at(key.source(), fmt::format("unknown setting session.{}", key.str())));
    auto seconds = read_seconds(key, node);
    if (auto* error = seconds.error()) return Status::error(*error);
    *target = seconds.value();
  }
  return Status::success();
}

// True for a bare IPv4 or IPv6 address. The 16 bytes are the size of an IPv6 address, the larger
// of the two; the parsed form is dropped, as callers keep the text. Host names, ports and brackets
// do not pass.
bool is_address(const std::string& text) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// A name a browser reaches the host by: a DNS name or an address, an IPv6
// one in brackets, as a Host header carries it without its port.
bool is_host_name(const std::string& name) {
  // 253 characters is the longest a DNS name can be in written form.
  if (name.empty() || name.size() > 253) return false;
  // "[::1]" is checked as "::1". A lone "[" fails the test of its last character first, so size()
  // - 2 is not reached with a size of 1.
  if (name.front() == '[') return name.back() == ']' && is_address(name.substr(1, name.size() - 2));
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

// Adds each name to web_hosts, folded so that case makes no difference later. An empty list is
// accepted and leaves web_hosts empty, which means any name.
Status read_host_names(const toml::node& node, HostConfig& config) {
  constexpr const char* kWhat = "hosts must be a list of host names (such as \"bbs.example.org\")";
  const toml::array* list = node.as_array();
  if (list == nullptr) return Status::error(at(node.source(), kWhat));
  for (const toml::node& entry : *list) {
    const auto name = entry.value<std::string>();
    if (!entry.is_string() || !name || !is_host_name(*name)) return Status::error(at(entry.source(), kWhat));
    config.web_hosts.push_back(obrix::folded(*name));
  }
  return Status::success();
}

// A listener's own key (port or bind) of its table; false when the key is
// another one.
bool read_listener_key(std::string_view table, const toml::key& key, const toml::node& node,
                       ListenerConfig& listener, Status& status) {
  // The result tells only whether the key was recognised. A bad value also returns true, with the
  // error in status, so a caller must look at status before going on; the listener is then left
  // unchanged.
  if (key.str() == "bind") {
    const auto address = node.value<std::string>();
    if (!node.is_string() || !address || !is_address(*address))
      status = Status::error(
          at(node.source(),
             fmt::format("{}.bind must be an address (such as \"127.0.0.1\" or \"::\")", table)));
    else
      listener.bind = *address;
    return true;
  }
  if (key.str() == "port") {
    // Telnet is always served; the web terminal and SSH may be turned off.
    const int64_t lowest = table == "telnet" ? 1 : 0;
    // Read as 64 bits so that a number such as 70000 is seen whole and refused, rather than cut
    // down to 16 bits first.
    const auto value = node.value<int64_t>();
    if (!node.is_integer() || !value || *value < lowest || *value > 65535)
      status = Status::error(at(
          node.source(),
          lowest == 1
              ? fmt::format("{}.port must be a port number from 1 to 65535", table)
              : fmt::format("{}.port must be a port number from 1 to 65535, or 0 (off)", table)));
    else
      listener.port = static_cast<uint16_t>(*value);
    return true;
  }
  return false;
}

// [telnet] and [ssh]: a listener's port and bind, nothing else.
Status read_listener(std::string_view table, const toml::table& settings,
                     ListenerConfig& listener) {
  for (const auto& [key, node] : settings) {
    Status status = Status::success();
    // False means the key is neither port nor bind, and these tables have no others. A recognised
    // key with a bad value is caught by the status check after it.
    if (!read_listener_key(table, key, node, listener, status))
      return Status::error(
          at(key.source(), fmt::format("unknown setting {}.{}", table, key.str())));
    if (!status.ok()) return status;
  }
  return Status::success();
}

}  // namespace

const ListenerConfig& HostConfig::listener(std::string_view table) const {
  // Static, because the function returns a reference that must outlive the call. Both its fields
  // are unset, which reads the same as a table that sets nothing.
  static const ListenerConfig none;
  if (table == "telnet") return telnet;
  if (table == "web") return web;
  if (table == "ssh") return ssh;
  return none;
}

namespace {

Status read_web(const toml::table& web, HostConfig& config) {
  for (const auto& [key, node] : web) {
    Status status = Status::success();
    // The keys shared with the other listeners are tried first; what is left is specific to the
    // web table.
    if (read_listener_key("web", key, node, config.web, status)) {
      if (!status.ok()) return status;
      continue;
    }
    if (key.str() == "hosts") {
      if (auto error = read_host_names(node, config); !error.ok()) return error;
      continue;
    }
    // Past this test the key can only be trusted_proxies, so the rest of the loop body reads that
    // list.
    if (key.str() != "trusted_proxies")
      return Status::error(at(key.source(), fmt::format("unknown setting web.{}", key.str())));
    const toml::array* list = node.as_array();
    if (list == nullptr)
      return Status::error(at(node.source(), "trusted_proxies must be a list of addresses"));
    for (const toml::node& entry : *list) {
      const auto address = entry.value<std::string>();
      if (!entry.is_string() || !address || !is_address(*address))
        return Status::error(at(
            entry.source(), "trusted_proxies must be a list of addresses (such as \"127.0.0.1\")"));
      // Kept as written, not in a normalised form, so two spellings of one IPv6 address stay
      // different strings here.
      config.trusted_proxies.push_back(*address);
    }
  }
  return Status::success();
}

// Password hashing: how many hashes at once and the memory they share. One
// hash takes kHashMemoryMb (the cost HashCost::interactive() sets).
constexpr int64_t kHashMemoryMb = 64;
// The ceiling for the setting alone. With the default 256 MB only 4 workers fit, and all 256 would
// need 16384 MB; read_limits checks the two settings against each other.
constexpr int64_t kMostHashingWorkers = 256;

// Expects one of the two hashing keys, which read_limits makes sure of: whatever is not
// hashing_workers is taken as hashing_memory_mb. The memory must hold at least one hash, so 63 is
// refused and 64 accepted.
Status read_hashing(const toml::key& key, const toml::node& node, HostConfig& config) {
  const auto value = node.value<int64_t>();
  if (key.str() == "hashing_workers") {
    if (!node.is_integer() || !value || *value < 0 || *value > kMostHashingWorkers)
      return Status::error(at(node.source(),
                              fmt::format("limits.hashing_workers must be a whole number from 0 (as "
                                          "many as the cores and the memory allow) to {}",
                                          kMostHashingWorkers)));
    config.hashing_workers = static_cast<int>(*value);
    return Status::success();
  }
  if (!node.is_integer() || !value || *value < kHashMemoryMb || *value > 1048576)
    return Status::error(at(
        node.source(),
        fmt::format("limits.hashing_memory_mb must be a whole number from {} (one hash) to 1048576",
                    kHashMemoryMb)));
  config.hashing_memory_mb = static_cast<int>(*value);
  return Status::success();
}

// A limit: a whole number from 0 (off) up.
Status read_limits(const toml::table& limits, HostConfig& config) {
  // Remembers where hashing_workers was set, so that the check after the loop can name its line.
  // It stays null when the key is absent.
  const toml::node* workers = nullptr;
  for (const auto& [key, node] : limits) {
    if (key.str() == "hashing_workers" || key.str() == "hashing_memory_mb") {
      if (auto error = read_hashing(key, node, config); !error.ok()) return error;
      if (key.str() == "hashing_workers") workers = &node;
      continue;
    }
    // The remaining limits share one range. pre_logon and pre_logon_start default to -1 for "not
    // set", and since the range starts at 0 that state can be had only by leaving the key out.
    int* target = nullptr;
    if (key.str() == "per_address") target = &config.per_address;
    else if (key.str() == "failed_logons") target = &config.failed_logons;
    else if (key.str() == "signups_per_hour") target = &config.signups_per_hour;
    else if (key.str() == "logon_seconds") target = &config.logon_seconds;
    else if (key.str() == "pre_logon") target = &config.pre_logon;
    else if (key.str() == "pre_logon_start") target = &config.pre_logon_start;
    else if (key.str() == "pre_logon_quiet_seconds") target = &config.pre_logon_quiet_seconds;
    else
      return Status::error(at(key.source(), fmt::format("unknown setting limits.{}", key.str())));
    const auto value = node.value<int64_t>();
    if (!node.is_integer() || !value || *value < 0 || *value > 1000000)
      return Status::error(
          at(node.source(),
             fmt::format("limits.{} must be a whole number from 0 (off) to 1000000", key.str())));
    *target = static_cast<int>(*value);
  }
  // Done after the loop because it needs the final value of both settings, either of which may be
  // a default. With 256 MB, 4 workers need exactly 256 and pass, while 5 need 320 and are refused.
  // 0 workers pass with any amount.
  if (workers != nullptr && config.hashing_workers * kHashMemoryMb > config.hashing_memory_mb)
    return Status::error(at(workers->source(),
                            fmt::format("limits.hashing_workers = {} needs {} MB for hashing, more than "
                                        "limits.hashing_memory_mb ({})",
                                        config.hashing_workers, config.hashing_workers * kHashMemoryMb,
                                        config.hashing_memory_mb)));
  return Status::success();
}

// Unlike the listeners' settings, these are plain values with defaults in HostConfig, so port 0
// and a missing port both mean off.
Status read_metrics(const toml::table& metrics, HostConfig& config) {
  for (const auto& [key, node] : metrics) {
    if (key.str() == "port") {
      const auto value = node.value<int64_t>();
      if (!node.is_integer() || !value || *value < 0 || *value > 65535)
        return Status::error(
            at(node.source(), "metrics.port must be a port number from 0 (off) to 65535"));
      config.metrics_port = static_cast<int>(*value);
    } else if (key.str() == "bind") {
      const auto address = node.value<std::string>();
      if (!node.is_string() || !address || !is_address(*address))
        return Status::error(
            at(node.source(), "metrics.bind must be an address (such as \"127.0.0.1\")"));
      config.metrics_bind = *address;
    } else {
      return Status::error(at(key.source(), fmt::format("unknown setting metrics.{}", key.str())));
    }
  }
  return Status::success();
}

Status read_door(const toml::table& door, HostConfig& config) {
  for (const auto& [key, node] : door) {
    if (key.str() == "board") {
      const auto name = node.value<std::string>();
      // value() gives nothing for a type it cannot turn into a string, so name is tested before it
      // is used.
      const bool usable =
          name && !name->empty() && std::none_of(name->begin(), name->end(), [](char c) {
            // The cast matters where char is signed: the bytes of a UTF-8 letter such as "é" would
            // be negative, count as less than 0x20 and be refused. 0x7f is the DEL character.
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
          });
      if (!node.is_string() || !usable)
        return Status::error(
            at(node.source(), "door.board must be a board's name, without control characters"));
      config.door_board = *name;
    } else {
      return Status::error(at(key.source(), fmt::format("unknown setting door.{}", key.str())));
    }
  }
  return Status::success();
}

// A description file's name as the host finds it: case and the kind of
// slash make no difference.
std::string file_key(const std::string& name) {
  // Works on a copy, used for comparing only: "sub\haldrim.mdf" and "SUB/Haldrim.MDF" both become
  // "SUB/HALDRIM.MDF".
  std::string key = name;
  for (char& c : key) {
    if (c == '\\') c = '/';
    c = obrix::ascii_upper(c);
  }
  return key;
}

// Fills modules in the order of the list, which is the load order, and refuses a repeated name. An
// empty list is accepted.
Status read_modules(const toml::node& node, HostConfig& config) {
  const toml::array* list = node.as_array();
  if (list == nullptr)
    return Status::error(at(node.source(), "modules must be a list of description file names"));
  std::vector<std::pair<std::string, int>> seen;  // file_key and line
  for (const toml::node& entry : *list) {
    const auto name = entry.value<std::string>();
    if (!entry.is_string() || !name || name->empty())
      return Status::error(at(entry.source(), "modules must be a list of description file names"));
    // The same module twice would run its init routine twice on one set of
    // its data.
    const int line = static_cast<int>(entry.source().begin.line);
    // A plain search through the earlier entries, whose stored line lets the message point at the
    // first one. "OBRIX.MDF" followed by "obrix.mdf" counts as a repeat.
    for (const auto& [key, first] : seen) {
      if (key == file_key(*name))
        return Status::error(
            at(entry.source(),
               fmt::format("\"{}\" is listed twice (first on line {})", *name, first)));
    }
    seen.emplace_back(file_key(*name), line);
    // The name goes in as the operator wrote it; the folded key stays in seen.
    config.modules.push_back(*name);
  }
  return Status::success();
}

}  // namespace

// Finds and reads the file, parses it as TOML, then hands each top-level entry to the reader of
// its table. The first error ends the reading, so a caller gets either a complete configuration or
// one message, not a half-filled one.
Result<HostConfig> read_host_config(const std::filesystem::path& data_dir) {
  const auto path = map_file_name(data_dir, kHostConfigFile);
  std::error_code ec;
  // An error from exists() comes back as false, so a path that cannot be examined is also reported
  // as not found.
  if (!path || !std::filesystem::exists(*path, ec))
    return Status::error(fmt::format("{}: not found in {}", kHostConfigFile, data_dir.string()));

  std::string content;
  if (const RegularFileRead read = read_regular_file(*path, content); !read.ok)
    return Status::error(fmt::format("{}: cannot be read: {}", kHostConfigFile, read.reason));
  toml::table root;
  try {
    root = toml::parse(std::string_view(content), path->string());
  } catch (const toml::parse_error& error) {
    // The parser reports bad syntax by throwing; here it becomes the same kind of text, with its
    // line, as a bad setting gives.
    return Status::error(at(error.source(), error.description()));
  }

  // Starts with the defaults of HostConfig, and the readers overwrite only what the file sets.
  HostConfig config;
  bool have_modules = false;
  // A toml::table keeps its keys sorted, so entries come by name and not in file order. With
  // several mistakes in the file, the one reported need not be the topmost.
  for (const auto& [key, node] : root) {
    Status error = Status::success();
    if (key.str() == "modules") {
      have_modules = true;
      error = read_modules(node, config);
    } else if (key.str() == "session") {
      if (const toml::table* session = node.as_table()) error = read_session(*session, config);
      else
        error = Status::error(at(node.source(), "session must be a table"));
    } else if (key.str() == "web") {
      if (const toml::table* web = node.as_table()) error = read_web(*web, config);
      else
        error = Status::error(at(node.source(), "web must be a table"));
    } else if (key.str() == "telnet" || key.str() == "ssh") {
      // Both tables have the same keys, so one reader serves them and only the target differs.
      ListenerConfig& listener = key.str() == "telnet" ? config.telnet : config.ssh;
      if (const toml::table* table = node.as_table())
        error = read_listener(key.str(), *table, listener);
      else
        error = Status::error(at(node.source(), fmt::format("{} must be a table", key.str())));
    } else if (key.str() == "limits") {
      if (const toml::table* limits = node.as_table()) error = read_limits(*limits, config);
      else
        error = Status::error(at(node.source(), "limits must be a table"));
    } else if (key.str() == "metrics") {
      if (const toml::table* metrics = node.as_table())
        error = read_metrics(*metrics, config);
      else
        error = Status::error(at(node.source(), "metrics must be a table"));
    } else if (key.str() == "door") {
      if (const toml::table* door = node.as_table())
        error = read_door(*door, config);
      else
        error = Status::error(at(node.source(), "door must be a table"));
    } else {
      error = Status::error(at(key.source(), fmt::format("unknown setting {}", key.str())));
    }
    if (!error.ok()) return Status::error(error.message());
  }
  // Told apart from an empty list, which sets have_modules and is allowed.
  if (!have_modules) return Status::error(fmt::format("{}: no modules list", kHostConfigFile));
  return config;
}

}  // namespace host
