/*
 * Switches standard input to raw mode, reads filtered keys from a descriptor and turns signals
 * into flags. The constructor saves the old settings in g_saved and then sets g_raw; the
 * destructor, the fatal-signal handler and the terminate handler go through restore_terminal(),
 * which acts only while g_raw is set. The stop and midnight handlers do no more than set a flag,
 * so the program has to look at the flags itself.
 */
#include "terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <initializer_list>

namespace obrix {

volatile std::sig_atomic_t g_stop_requested = 0;
volatile std::sig_atomic_t g_midnight_requested = 0;

namespace {

termios g_saved{};
volatile std::sig_atomic_t g_raw = 0;

// Safe in a signal handler: tcsetattr is async-signal-safe.
void restore_terminal() {
  if (g_raw) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_raw = 0;
  }
}

void on_stop(int) { g_stop_requested = 1; }
void on_midnight(int) { g_midnight_requested = 1; }

// The handler runs once (SA_RESETHAND); raising the signal again then ends
// the program the way the signal would have, with the terminal usable.
void on_fatal(int signal) {
  restore_terminal();
  raise(signal);
}

void handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

}  // namespace

RawTerminal::RawTerminal() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  termios raw = g_saved;
  cfmakeraw(&raw);
  // cfmakeraw() clears ISIG; without it Ctrl-C would arrive as a plain byte.
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) g_raw = 1;
}

RawTerminal::~RawTerminal() { restore_terminal(); }

bool TerminalKeys::read(int fd, std::string& keys, int wait_ms) {
  pollfd in{fd, POLLIN, 0};
  const int ready = poll(&in, 1, wait_ms);
  // A timeout or an interrupting signal returns true with no keys added, so the caller can look at
  // the flags and call again.
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  // Needs the time of the previous read, so last_read_ is updated only afterwards.
  term::expire_if_stale(filter_, last_read_, now);
  last_read_ = now;
  std::string typed;
  enter_.fold(std::string_view(buffer, static_cast<std::size_t>(n)), typed);
  filter_.feed(typed, keys);
  return true;
}

void install_signal_handlers() {
  // SIGPIPE: the output's reader has gone.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) handle(signal, on_stop, 0);
  handle(SIGUSR1, on_midnight, 0);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) handle(signal, on_fatal, SA_RESETHAND);
  // An uncaught exception may end the program without running destructors, so the terminal is
  // restored here; the SIGABRT from abort() then reaches on_fatal() with g_raw already 0.
  std::set_terminate([] {
    restore_terminal();
    std::abort();
  });
}

}  // namespace obrix
