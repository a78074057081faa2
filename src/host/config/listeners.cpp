// The listeners' addresses and ports from the command line and host.toml.
#include "host/config/listeners.h"
#include "host/files/data_files.h"

#include <fmt/format.h>

namespace host {
namespace {

// One listener: `own` are its command-line options (for telnet, --bind and
// --port themselves), `table` its host.toml table.
ListenAt resolve(const char* table, const ListenerConfig& config,
                 const std::optional<std::string>& own_bind, const char* bind_option,
                 const std::optional<uint16_t>& own_port, const char* port_option,
                 const std::optional<std::string>& bind, uint16_t default_port) {
  ListenAt at;
  // What counts is whether an option was given, not its value. Address and port are settled
  // separately, so one may come from the command line and the other from host.toml.
  if (own_bind) {
    at.address = *own_bind;
    at.address_setting = bind_option;
  } else if (config.bind) {
    at.address = *config.bind;
    at.address_setting = fmt::format("{} [{}] bind", kHostConfigFile, table);
  } else {
    at.address = bind.value_or(kDefaultBind);
    at.address_setting = "--bind";
  }
  // A given 0 is still given: --web-port 0 turns the web terminal off even when host.toml sets
  // 8080.
  if (own_port) {
    at.port = *own_port;
    at.port_setting = port_option;
  } else if (config.port) {
    at.port = *config.port;
    at.port_setting = fmt::format("{} [{}] port", kHostConfigFile, table);
  } else {
    at.port = default_port;
    at.port_setting = port_option;
  }
  return at;
}

}  // namespace

ListenAt resolve_listener(const ListenerSpec& spec, const ListenerFlags& flags,
                          const HostConfig& config) {
  static const ListenerFlags::Own none;
  const auto found = flags.own.find(spec.table);
  const ListenerFlags::Own& own = found == flags.own.end() ? none : found->second;
  // Telnet's own address is --bind itself.
  const std::optional<std::string>& own_bind =
      std::string_view(spec.bind_option) == kBindOption ? flags.bind : own.bind;
  return resolve(spec.table, config.listener(spec.table), own_bind, spec.bind_option, own.port,
                 spec.port_option, flags.bind, spec.default_port);
}

}  // namespace host
