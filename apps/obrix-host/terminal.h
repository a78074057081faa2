// The local terminal of `obrix-host play`: raw mode for one key at a time,
// restored on every way out (normal return, exception, the signals that end
// the program), and the key and line-end translation between the terminal
// and a channel.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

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

// Keys as the terminal sends them, as a channel takes them: Enter is one
// carriage return, whether it came as CR, LF or CR LF (`after_cr` carries a
// CR at the end of one read over to the next).
std::string keys_from_terminal(std::string_view bytes, bool& after_cr);

// A channel's output for the terminal: each "\n" as CR LF.
std::string text_for_terminal(std::string_view text);

}  // namespace obrix
