// Listening for telnet: each accepted socket becomes a TelnetConnection on a
// log-on channel of the server (or is told that the host is full).
#pragma once

#include <cstdint>
#include <string>

#include "host/util/status.h"

namespace net {

class Server;

// Binds and listens on address:port for telnet; an error text when that
// fails.
host::Status listen_telnet(Server& server, const std::string& address, uint16_t port);

}  // namespace net
