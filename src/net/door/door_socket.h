// The door's caller on the socket a board left open for it (DOOR32.SYS
// comm type 2): a front end of the loop spoken as telnet, IAC doubled on
// the way out and taken out on the way in, and no option negotiated or
// answered (the board set them up). The socket is never shut down: the
// board gets its caller back on it when the door has gone, so only this
// process's descriptor closes, with its flags as the board left them.
#pragma once

#include "net/local/stream_connection.h"

namespace net {

// Attaches the connection of socket `fd` for `channel` to the server; the
// descriptor is the connection's from now on.
std::shared_ptr<Connection> attach_door_socket(Server& server, int fd, int channel,
                                               bool strip_colour);

}  // namespace net
