// The socket a board leaves open for a door (DOOR32.SYS comm type 2, the
// descriptor on line 2) is checked before the door writes anything to it.
#pragma once

#include "host/util/status.h"

namespace door {

// Ok when descriptor fd is an open socket; else why it is none ("descriptor
// 7 is not open", "descriptor 0 is not a socket (a pipe)").
host::Status check_socket(int fd);

}  // namespace door
