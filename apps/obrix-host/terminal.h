// The local terminal of `obrix-host play`: raw mode for one key at a time,
// restored on every way out (normal return, exception, the signals that end
// the program). Its keys and line ends go through term/, as every front
// end's do.
#pragma once

#include <chrono>
#include <csignal>
#include <string>

#include "term/key_filter.h"
#include "term/line_ends.h"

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

// What a terminal sends on a descriptor, as a channel takes it: Enter as
// one CR (the line ends every front end shares) and escape sequences
// (arrows, function keys, Alt+key) taken out.
class TerminalKeys {
 public:
  // Waits up to `wait_ms` for input on fd and appends the keys it holds to
  // `keys`; false when the descriptor has closed or failed.
  bool read(int fd, std::string& keys, int wait_ms);

 private:
  term::EnterKeys enter_;
  term::KeyFilter filter_;
  std::chrono::steady_clock::time_point last_read_;
};

// Set by SIGINT, SIGTERM, SIGHUP and SIGPIPE (stop) and SIGUSR1 (midnight) once
// install_signal_handlers() ran; a fatal signal restores the terminal first.
extern volatile std::sig_atomic_t g_stop_requested;
extern volatile std::sig_atomic_t g_midnight_requested;
void install_signal_handlers();

}  // namespace obrix
