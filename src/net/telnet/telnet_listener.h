// Listening for telnet: each accepted socket becomes a TelnetConnection on a
// log-on channel of the server (or is told that the host is full).
#pragma once

#include "host/config/listeners.h"
#include "host/util/status.h"

namespace net {

class Server;

// Binds and listens for telnet; an error text when that fails (see
// Server::listen).
host::Status listen_telnet(Server& server, const host::ListenAt& at);

}  // namespace net
