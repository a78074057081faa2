/*
 * Holds the table of network front ends and the step that opens each one. front_ends() hands out
 * the table, and a row's step takes the shared wiring and an address, starts listening on the
 * server and puts a line for the operator into said. On failure the step returns the error and
 * leaves said alone.
 */
#include "net/front_ends/front_ends.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "host/accounts/logon.h"
#include "host/api.h"
#include "host/config/host_config.h"
#include "host/runtime/runtime.h"
#include "net/server.h"
#include "net/ssh/ssh_front.h"
#include "net/telnet/telnet_listener.h"
#include "net/web/request_rules.h"
#include "net/web/web_server.h"

namespace net {
std::string url_authority(const std::string& address, uint16_t port) {
  // A colon in the address marks an IPv6 literal, whose own colons would run into the port's;
  // brackets keep them apart, so that with port 8080 the result ends in "]:8080".
  if (address.find(':') != std::string::npos) return fmt::format("[{}]:{}", address, port);
  return fmt::format("{}:{}", address, port);
}

namespace {

host::Status listen_telnet_step(FrontEndWiring& wiring, const host::ListenAt& at,
                                std::string& said) {
  if (auto error = listen_telnet(wiring.server, at); !error.ok()) return error;
  // The listener just added is the last, hence the index. The port has to be read before anything
  // else starts listening.
  said = fmt::format("listening on {} port {}, {} channels", at.address,
                     wiring.server.port(wiring.server.listeners() - 1), host::channel_count);
  return host::Status::success();
}

host::Status listen_web_step(FrontEndWiring& wiring, const host::ListenAt& at, std::string& said) {
  web::WebOptions web;
  for (const std::string& proxy : wiring.runtime.config().trusted_proxies) {
    // An entry that normal_address() cannot read is left out without an error, so that proxy is
    // not trusted.
    if (auto address = web::normal_address(proxy)) web.trusted_proxies.push_back(*address);
  }
  web.hosts = wiring.runtime.config().web_hosts;
  if (auto error = web::listen(wiring.server, at, std::move(web)); !error.ok()) return error;
  said = fmt::format("the web terminal on http://{}/",
                     url_authority(at.address, wiring.server.port(wiring.server.listeners() - 1)));
  return host::Status::success();
}

host::Status listen_ssh_step(FrontEndWiring& wiring, const host::ListenAt& at, std::string& said) {
  auto opened = ssh::SshFront::open(wiring.server, wiring.logon, wiring.data_dir);
  if (!opened.ok()) return opened.status();
  std::shared_ptr<ssh::SshFront> front = std::move(opened).value();
  // Held before listening starts, because the accept callback below captures only a reference. The
  // front must stay in held for as long as the server may accept on this listener.
  wiring.held.push_back(front);
  ssh::SshFront& ssh = *front;
  if (auto error = wiring.server.listen(
          at, [&ssh](boost::asio::ip::tcp::socket socket) { ssh.accepted(std::move(socket)); });
      !error.ok()) {
    return error;
  }
  said = fmt::format("SSH on {} port {}, host key fingerprint {}", at.address,
                     wiring.server.port(wiring.server.listeners() - 1), ssh.fingerprint());
  return host::Status::success();
}

constexpr FrontEnd kFrontEnds[] = {
    {{"telnet", host::kBindOption, "--port", host::kDefaultTelnetPort},
     "Address to listen on, of all three unless set apart",
     "Telnet port",
     false,
     listen_telnet_step},
    {{"web", "--web-bind", "--web-port", host::kDefaultWebPort},
     "Address of the web terminal (default: --bind)",
     "Port of the web terminal (0: none)",
     true,
     listen_web_step},
    {{"ssh", "--ssh-bind", "--ssh-port", host::kDefaultSshPort},
     "Address of SSH (default: --bind)",
     "SSH port (0: no SSH)",
     true,
     listen_ssh_step},
};

}  // namespace

std::span<const FrontEnd> front_ends() {
  // The span points at a static table, so it stays valid for the whole run, and its order is that
  // of the rows.
  return kFrontEnds;
}

}  // namespace net
