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
#include "host/accounts/logon.h"
#include "host/config/data_lock.h"
#include "host/config/defaults.h"
#include "host/config/host_config.h"
#include "host/files/data_files.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "net/control/control_commands.h"
#include "net/control/control_socket.h"
#include "net/server.h"
#include "net/ssh/ssh_front.h"
#include "net/telnet/telnet_listener.h"
#include "net/web/metrics_front.h"
#include "net/web/request_rules.h"
#include "net/web/web_server.h"

namespace net {
namespace {

// host:port of a URL; an IPv6 address in brackets.
std::string url_authority(const std::string& address, uint16_t port) {
  if (address.find(':') != std::string::npos) return fmt::format("[{}]:{}", address, port);
  return fmt::format("{}:{}", address, port);
}

}  // namespace

int serve(const ServeOptions& options) {
  // The console is standard output. When whoever reads it goes away (a
  // closed terminal, a log pipe that ended) its lines fail with EPIPE
  // instead of ending the host and every session with it.
  std::signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit();  // the server keeps a reserve of them for files
  host::Console console;
  if (options.channels < 1 || options.channels > 256) {
    console.line(fmt::format("--channels {}: the host serves 1 to 256 channels", options.channels));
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
  for (const std::string& warning : check::check_data_dir(options.data_dir)) console.report_once(warning);

  ServerLimits limits;
  limits.logon_idle = std::chrono::seconds(runtime.config().logon_idle_seconds);
  limits.idle = std::chrono::seconds(runtime.config().idle_seconds);
  // The SSH front end goes after the server, whose connections use it.
  std::unique_ptr<ssh::SshFront> ssh_front;
  limits.per_address = runtime.config().per_address;
  limits.pre_logon = runtime.config().pre_logon;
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
  const host::Listeners at = host::resolve_listeners(options.listen, runtime.config());
  if (auto error = listen_telnet(server, at.telnet); !error.ok()) return fail(error.message());
  const uint16_t telnet_port = server.port(server.listeners() - 1);
  uint16_t web_port = 0;
  if (at.web.port != 0) {
    web::WebOptions web;
    for (const std::string& proxy : runtime.config().trusted_proxies) {
      if (auto address = web::normal_address(proxy)) web.trusted_proxies.push_back(*address);
    }
    web.hosts = runtime.config().web_hosts;
    if (auto error = web::listen(server, at.web, std::move(web)); !error.ok())
      return fail(error.message());
    web_port = server.port(server.listeners() - 1);
  }
  uint16_t metrics_port = 0;
  const std::string& metrics_bind = runtime.config().metrics_bind;
  if (const int port = runtime.config().metrics_port; port != 0) {
    const host::ListenAt metrics_at{metrics_bind, static_cast<uint16_t>(port), "host.toml [metrics] bind",
                                    "host.toml [metrics] port"};
    if (auto error = web::listen_metrics(server, metrics_at); !error.ok()) return fail(error.message());
    metrics_port = server.port(server.listeners() - 1);
  }
  uint16_t ssh_port = 0;
  if (at.ssh.port != 0) {
    auto front = ssh::SshFront::open(server, logon_dialog, options.data_dir);
    if (auto* error = front.error()) return fail(*error);
    ssh_front = std::move(front.value());
    ssh::SshFront& ssh = *ssh_front;
    if (auto error = server.listen(
            at.ssh,
            [&ssh](boost::asio::ip::tcp::socket socket) { ssh.accepted(std::move(socket)); });
        !error.ok()) {
      return fail(error.message());
    }
    ssh_port = server.port(server.listeners() - 1);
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
  if (web_port != 0)
    console.line(
        fmt::format("the web terminal on http://{}/", url_authority(at.web.address, web_port)));
  if (ssh_port != 0)
    console.line(fmt::format("SSH on {} port {}, host key fingerprint {}", at.ssh.address, ssh_port,
                             ssh_front->fingerprint()));
  if (metrics_port != 0)
    console.line(fmt::format("metrics on http://{}{}", url_authority(metrics_bind, metrics_port),
                             web::kMetricsPath));
  console.line(fmt::format("passwords hashed {} at a time", hashing));
  console.line(fmt::format("listening on {} port {}, {} channels", at.telnet.address, telnet_port,
                           options.channels));
  server.start();
  io.run();
  control.reset();
  // The dialog's worker finishes before the server it wakes goes.
  runtime.set_logon_dialog(nullptr);
  console.line("the host has stopped");
  return 0;
}

}  // namespace net
