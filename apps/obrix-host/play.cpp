#include "play.h"

#include "net/asio.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "check/data_check.h"
#include "host/accounts/account_store.h"
#include "host/config/data_lock.h"
#include "host/config/defaults.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "host/util/result.h"
#include "host/util/status.h"
#include "host/util/write_all.h"
#include "net/local/terminal.h"
#include "net/server.h"

namespace obrix {

namespace {

// Console lines from `from` on: during the session the console stays quiet
// so its lines do not break into the user's screen; they follow afterwards.
void print_console(const host::Console& console, std::size_t from, std::FILE* to) {
  for (std::size_t i = from; i < console.lines().size(); ++i)
    std::fprintf(to, "%s\n", console.lines()[i].c_str());
  std::fflush(to);
}

// The user-id a play session logs on as: the operator's own, or an
// existing account's (its spelling as signed up), by the rules sign-up
// keeps, so that no character is made under a user-id a remote caller
// could sign up later. Why not, otherwise.
host::Result<std::string> play_userid(const std::filesystem::path& data_dir,
                                      const std::string& wanted, host::Console& console) {
  if (host::reserved_userid(wanted)) return std::string(host::kOperatorUserid);
  if (!host::valid_userid(wanted)) {
    return host::Status::error(
        "a user-id has 1 to 30 letters, digits, spaces, - and _, and no space at either end");
  }
  host::AccountStore store(data_dir, console);
  if (auto found = store.find(wanted)) return found->userid;
  return host::Status::error(
      "no usable account has that user-id (only the operator's sysop needs none)");
}

}  // namespace

int play(const PlayOptions& options) {
  host::Console console(false);
  auto lock = host::DataLock::acquire(options.data_dir, "obrix-host play", true);
  if (auto* error = lock.error()) {
    std::fprintf(stderr, "obrix-host: %s\n", error->c_str());
    return 1;
  }
  if (auto error = host::ensure_defaults(options.data_dir, console); !error.ok()) {
    print_console(console, 0, stderr);
    std::fprintf(stderr, "obrix-host: %s\n", error.message().c_str());
    return 1;
  }
  host::Runtime rt(host::RuntimeOptions{options.data_dir, 1, {}, &console});
  if (auto error = rt.start(); !error.ok()) {
    print_console(console, 0, stderr);
    std::fprintf(stderr, "obrix-host: %s\n", error.message().c_str());
    return 1;
  }
  // What start-up let pass, as `obrix-host check` reports it; each once,
  // so what the runtime reports of its own later is not said twice.
  for (const std::string& warning : check::check_data_dir(options.data_dir))
    console.report_once(warning);
  const host::Result<std::string> userid = play_userid(options.data_dir, options.user, console);
  if (const std::string* why = userid.error()) {
    print_console(console, 0, stderr);
    std::fprintf(stderr, "obrix-host: cannot log on as \"%s\": %s\n", options.user.c_str(),
                 why->c_str());
    return 1;
  }
  const int channel = rt.open_channel(*userid);
  if (channel < 0) {
    std::fprintf(stderr, "obrix-host: cannot log on as \"%s\"\n", options.user.c_str());
    return 1;
  }
  print_console(console, 0, stdout);
  const std::size_t session_start = console.lines().size();

  // The output's reader gone is a failed write, which ends the session.
  std::signal(SIGPIPE, SIG_IGN);
  {
    boost::asio::io_context io(1);
    net::ServerLimits limits;
    limits.clock_speed = options.clock_speed;
    limits.until_last_connection = true;
    net::Server server(io, rt, limits);  // the signals are caught from here on
    net::RawTerminal raw;
    // The operator's own seat: no idle log-off.
    net::attach_terminal(server, channel, {false, false});
    server.start();
    io.run();
  }
  rt.shutdown();
  host::write_all(STDOUT_FILENO, "\r\n", 2);
  print_console(console, session_start, stderr);
  return 0;
}

}  // namespace obrix
