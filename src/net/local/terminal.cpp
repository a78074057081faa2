#include "net/local/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <initializer_list>

#include "net/server.h"
#include "term/line_ends.h"

namespace net {
namespace {

termios g_saved{};
volatile std::sig_atomic_t g_raw = 0;
// Standard input's flags as they were: the loop makes it non-blocking.
volatile std::sig_atomic_t g_flags = -1;

// Safe in a signal handler: tcsetattr and fcntl are async-signal-safe.
void restore_terminal() {
  if (g_raw) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_raw = 0;
  }
  if (g_flags >= 0) {
    fcntl(STDIN_FILENO, F_SETFL, static_cast<int>(g_flags));
    g_flags = -1;
  }
}

// The handler runs once (SA_RESETHAND); raising the signal again then ends
// the program the way the signal would have, with the terminal usable.
void on_fatal(int signal) {
  restore_terminal();
  raise(signal);
}

void restore_on_fatal_signals() {
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = on_fatal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
  std::set_terminate([] {
    restore_terminal();
    std::abort();
  });
}

class TerminalConnection final : public StreamConnection {
 public:
  TerminalConnection(Server& server, const TerminalOptions& options, int channel)
      : StreamConnection(server,
                         {"local", STDIN_FILENO, STDOUT_FILENO, false, options.strip_colour,
                          options.idle_applies},
                         channel) {}

 private:
  void decode(std::string_view bytes, std::string& typed) override { enter_.fold(bytes, typed); }
  void encode(std::string_view text, std::string& wire) override { term::append_crlf(text, wire); }

  term::EnterKeys enter_;
};

}  // namespace

RawTerminal::RawTerminal() {
  restore_on_fatal_signals();
  g_flags = fcntl(STDIN_FILENO, F_GETFL);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  termios raw = g_saved;
  cfmakeraw(&raw);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) g_raw = 1;
}

RawTerminal::~RawTerminal() {
  restore_terminal();
}

std::shared_ptr<Connection> attach_terminal(Server& server, int channel, TerminalOptions options) {
  auto connection = std::make_shared<TerminalConnection>(server, options, channel);
  server.attach(connection);
  return connection;
}

}  // namespace net
