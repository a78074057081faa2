// The local terminal of `obrix-host play`: raw mode for one key at a time,
// restored on every way out (normal return, exception, the signals that end
// the program). Its keys and line ends go through term/, as every front
// end's do.
#pragma once

#include <csignal>

namespace obrix {

// Puts standard input in raw mode (when it is a terminal) for its lifetime.
// Ctrl-C still raises SIGINT, so the user can always get out.
class RawTerminal {
 public:
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
};

// Set by SIGINT, SIGTERM, SIGHUP and SIGPIPE (stop) and SIGUSR1 (midnight) once
// install_signal_handlers() ran; a fatal signal restores the terminal first.
extern volatile std::sig_atomic_t g_stop_requested;
extern volatile std::sig_atomic_t g_midnight_requested;
void install_signal_handlers();

}  // namespace obrix
