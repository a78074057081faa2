// How a session's WebSocket is set up once a request has been upgraded: its
// handshake times, its bound on a message from the page, binary frames. Its
// silences are the session's own to watch (see silence.h): the WebSocket's
// idle timer would be set again on every read. A template
// so that the fuzz target's stream over memory is set up as the server's
// over TCP.
#pragma once

#include <boost/beast/websocket/stream.hpp>

#include <chrono>

#include "net/web/web_server.h"

namespace net::web {

// How long the opening and closing handshakes of a session may take.
inline constexpr auto kHandshakeTime = std::chrono::seconds(10);

template <class NextLayer>
void set_session_options(boost::beast::websocket::stream<NextLayer>& socket, const WebLimits& limits) {
  boost::beast::websocket::stream_base::timeout times{};
  times.handshake_timeout = kHandshakeTime;
  times.idle_timeout = boost::beast::websocket::stream_base::none();
  times.keep_alive_pings = false;
  socket.set_option(times);
  socket.read_message_max(limits.message_bytes);
  socket.binary(true);
}

}  // namespace net::web
