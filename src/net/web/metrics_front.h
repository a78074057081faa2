// The metrics port: GET /metrics answers the host's counters in the text
// format a Prometheus server scrapes (host/util/metrics_text.h). Its
// requests are held to the web terminal's rules (routing.h: bounded
// headers, one Host, no body, the header time) and counted among the
// server's connections like any other caller; one request a connection.
#pragma once

#include <cstdint>
#include <string>

#include "host/util/status.h"
#include "net/web/web_server.h"

namespace net {
class Server;
}

namespace net::web {

// The path the counters are served at; any other is answered 404.
inline constexpr const char* kMetricsPath = "/metrics";

// Listens on the server's loop as its next listener; an error text when
// that fails.
host::Status listen_metrics(Server& server, const host::ListenAt& at,
                            WebLimits limits = {});

}  // namespace net::web
