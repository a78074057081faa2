// The socket a board leaves open for a door (DOOR32.SYS comm type 2, the
// descriptor on line 2) is checked before the door writes anything to it.
#pragma once

#include <optional>
#include <string>

namespace door {

// Why descriptor fd is no open socket ("descriptor 7 is not open",
// "descriptor 0 is not a socket (a pipe)"), or std::nullopt when it is one.
std::optional<std::string> check_socket(int fd);

}  // namespace door
