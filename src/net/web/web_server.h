// The web front end: the page's files over HTTP and, at /session, one
// WebSocket per session, each a connection of the same server as telnet's.
#pragma once

#include "host/config/listeners.h"
#include "host/util/status.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {
class Server;
}

namespace net::web {

struct WebLimits {
  // A request's headers: at most this many bytes, arriving within this time.
  std::size_t header_bytes = 8 * 1024;
  std::chrono::milliseconds header_time{10'000};
  // One WebSocket message from the page, at most; a larger one ends the
  // session.
  std::size_t message_bytes = 4 * 1024;
  // A browser that has sent nothing for half this time is pinged (a page
  // answers by itself); one still silent when all of it has passed is gone
  // (a machine switched off, a network cut without a word).
  std::chrono::seconds silence{60};
};

struct WebOptions {
  // Proxies whose X-Forwarded-For names the player (addresses in their
  // normal_address form).
  std::vector<std::string> trusted_proxies;
  // The names the page may be reached by (lower case); empty: any.
  std::vector<std::string> hosts;
  WebLimits limits;
};

// Listens for browsers on the server's loop; an error text when that fails.
// The listener is the server's next one (see Server::port). A connection
// gets one request before its upgrade: a browser opens another for the
// next file, each counted from its accept like every connection, and none
// is kept waiting for a request beyond the header time.
host::Status listen(Server& server, const host::ListenAt& at, WebOptions options);

}  // namespace net::web
