// The local terminal of `obrix-host play` (and of a door on the board's
// standard I/O): raw mode for one key at a time, restored on every way
// out (normal return, exception, the signals that end the program), and
// the front end of the loop on standard input and output.
#pragma once

#include <memory>

#include "net/local/stream_connection.h"

namespace net {

// Puts standard input in raw mode (when it is a terminal) for its lifetime.
// Ctrl-C still raises SIGINT, so the user can always get out; a fatal
// signal or std::terminate restores the terminal first.
class RawTerminal {
 public:
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
};

struct TerminalOptions {
  bool strip_colour = false;  // an ASCII caller
  bool idle_applies = true;   // false: the operator's own seat
};

// Attaches the connection of standard input and output for `channel` to
// the server: Enter as one CR (the line ends every front end shares), the
// host's `\n` as CR LF.
std::shared_ptr<Connection> attach_terminal(Server& server, int channel, TerminalOptions options);

}  // namespace net
