// `obrix-host serve`: the composition root that puts the runtime, the check,
// the lock and every front end together on one loop.
#include "serve.h"

#include "net/asio.h"

#include <csignal>
#include <memory>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "check/data_check.h"
#include "command_line.h"
#include "hash_pages.h"
#include "host/accounts/logon.h"
#include "host/config/data_lock.h"
#include "host/config/defaults.h"
#include "host/config/host_config.h"
#include "host/files/data_files.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "net/control/control_commands.h"
#include "net/control/control_socket.h"
#include "net/front_ends/front_ends.h"
#include "net/server.h"
#include "net/web/metrics_front.h"

namespace net {
int serve(const ServeOptions& options) {
  // The console is standard output. When whoever reads it goes away (a
  // closed terminal, a log pipe that ended) its lines fail with EPIPE
  // instead of ending the host and every session with it.
  std::signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit();  // the server keeps a reserve of them for files
  host::Console console;
  if (options.channels < 1 || options.channels > host::kMaxChannels) {
    console.line(fmt::format("--channels {}: the host serves 1 to {} channels", options.channels,
                             host::kMaxChannels));
    return 1;
  }
  // The lock comes before anything is written into the directory.
  auto lock = host::DataLock::acquire(options.data_dir, "obrix-host serve", true);
  if (auto* error = lock.error()) {
    console.line(*error);
    return 1;
  }
  if (auto error = host::ensure_defaults(options.data_dir, console); !error.ok()) {
    console.line(error.message());
    return 1;
  }

  // The loop comes first and goes last: the log-on dialog's worker may still
  // post to it while the runtime that owns the dialog goes away.
  // One thread runs the loop (the password worker only posts to it), so
  // handlers posted from the loop itself skip the shared queue's lock.
  boost::asio::io_context io(1);
  host::Runtime runtime({options.data_dir, options.channels, {}, &console});
  if (auto error = runtime.start(); !error.ok()) {
    console.line(error.message());
    return 1;
  }
  // What start-up let pass, as `obrix-host check` reports it.
  // Once each: the log-on dialog names the unusable account lines again.
  for (const std::string& warning : check::check_data_dir(options.data_dir))
    console.report_once(warning);

  ServerLimits limits;
  limits.logon_idle = std::chrono::seconds(runtime.config().logon_idle_seconds);
  limits.idle = std::chrono::seconds(runtime.config().idle_seconds);
  // What the front ends hold (SSH's) goes after the server, whose
  // connections use it.
  std::vector<std::shared_ptr<void>> held;
  limits.per_address = runtime.config().per_address;
  limits.pre_logon = runtime.config().pre_logon;
  limits.early_start = runtime.config().pre_logon_start;
  limits.quiet_grace = std::chrono::seconds(runtime.config().pre_logon_quiet_seconds);
  limits.clock_speed = options.clock_speed;
  Server server(io, runtime, limits);  // the signals are caught from here on

  host::LogonOptions logon;
  logon.failed_logons = runtime.config().failed_logons;
  logon.signups_per_hour = runtime.config().signups_per_hour;
  logon.deadline = std::chrono::seconds(runtime.config().logon_seconds);
  logon.hashing_workers = host::hashing_workers(runtime.config().hashing_workers,
                                                runtime.config().hashing_memory_mb, logon.cost);
  const int hashing = logon.hashing_workers;
  logon.wake = [&io, &server] { boost::asio::post(io, [&server] { server.wake(); }); };
  auto dialog = std::make_unique<host::Logon>(options.data_dir, console, std::move(logon));
  host::Logon& logon_dialog = *dialog;
  runtime.set_logon_dialog(std::move(dialog));

  auto fail = [&](const std::string& error) {
    console.line(error);
    runtime.set_logon_dialog(nullptr);
    return 1;
  };
  // Every listener is bound before the host says it listens, and none
  // accepts before server.start(): a taken port stops the start with
  // nothing served.
  FrontEndWiring wiring{server, runtime, logon_dialog, options.data_dir, held};
  std::vector<std::string> said;
  for (const FrontEnd& front : front_ends()) {
    const host::ListenAt at =
        host::resolve_listener(front.listener, options.listen, runtime.config());
    if (front.may_be_off && at.port == 0) continue;
    std::string line;
    if (auto error = front.listen(wiring, at, line); !error.ok()) return fail(error.message());
    said.push_back(std::move(line));
  }
  uint16_t metrics_port = 0;
  const std::string& metrics_bind = runtime.config().metrics_bind;
  if (const int port = runtime.config().metrics_port; port != 0) {
    const host::ListenAt metrics_at{metrics_bind, static_cast<uint16_t>(port),
                                    "host.toml [metrics] bind", "host.toml [metrics] port"};
    if (auto error = web::listen_metrics(server, metrics_at); !error.ok())
      return fail(error.message());
    metrics_port = server.port(server.listeners() - 1);
  }
  // The operator's live console, last before serving; gone before the server.
  ControlCommands commands(server, options.data_dir, obrix_cli::version_line("obrix-host"));
  std::unique_ptr<ControlSocket> control;
  if (ControlSocket::fits(options.data_dir)) {
    auto opened = ControlSocket::open(
        io, options.data_dir, console,
        [&commands](std::string_view request) { return commands.answer(request); });
    if (auto* error = opened.error()) return fail(*error);
    control = std::move(opened.value());
    server.on_stop([&control] { control->close(); });
  } else {
    // A data directory deep in the tree still serves; only the live
    // console is out of reach.
    console.line(
        fmt::format("{}: the path is too long for a socket; who, broadcast, kick and the "
                    "other live commands are off",
                    host::data_path(options.data_dir, host::kControlSocket).string()));
  }
  // Accepting starts with the loop, after the daily event the host
  // missed while it was down, which start() runs.
  server.start();
  // The first front end's line (telnet's "listening on") comes last.
  for (std::size_t i = 1; i < said.size(); ++i) console.line(said[i]);
  if (metrics_port != 0)
    console.line(fmt::format("metrics on http://{}{}", url_authority(metrics_bind, metrics_port),
                             web::kMetricsPath));
  console.line(fmt::format("passwords hashed {} at a time{}", hashing, obrix::hash_pages_note()));
  console.line(said.front());
  io.run();
  control.reset();
  // The dialog's worker finishes before the server it wakes goes.
  runtime.set_logon_dialog(nullptr);
  console.line("the host has stopped");
  return 0;
}

}  // namespace net
