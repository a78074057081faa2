// Telnet's listener: the server's accept loop, with telnet connections made
// of what it accepts.
#include "net/telnet/telnet_listener.h"

#include <memory>
#include <utility>

#include "net/server.h"
#include "net/telnet/telnet_connection.h"

namespace net {

host::Status listen_telnet(Server& server, const host::ListenAt& at) {
  return server.listen(at, [&server](boost::asio::ip::tcp::socket socket) {
    const int channel = server.open_channel(remote_address(socket));
    server.attach(std::make_shared<TelnetConnection>(server, std::move(socket), channel));
  });
}

}  // namespace net
