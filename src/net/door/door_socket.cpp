/*
 * Runs a door's caller as a telnet connection on a descriptor it is given. attach_door_socket()
 * creates the connection and attaches it to the server, after which arriving bytes pass through
 * decode() and leaving text through encode().
 */
#include "net/door/door_socket.h"

#include <memory>

#include "net/server.h"
#include "net/telnet/telnet_codec.h"

namespace net {
namespace {

class DoorSocketConnection final : public StreamConnection {
 public:
  DoorSocketConnection(Server& server, int fd, int channel, bool strip_colour)
      : StreamConnection(server, {"door", fd, fd, true, strip_colour, true}, channel),
        codec_(TelnetCodec::Options::kTaken) {}

 private:
  void decode(std::string_view bytes, std::string& typed) override {
    codec_.receive(bytes, typed);
    codec_.take_wire();  // nothing is answered; this only keeps it empty
  }
  void encode(std::string_view text, std::string& wire) override {
    codec_.send(text);
    codec_.take_wire(wire);
  }

  // Serves both directions, which is why decode() empties its outgoing side: anything left there
  // would be taken along by the next encode().
  TelnetCodec codec_;
};

}  // namespace

std::shared_ptr<Connection> attach_door_socket(Server& server, int fd, int channel,
                                               bool strip_colour) {
  auto connection = std::make_shared<DoorSocketConnection>(server, fd, channel, strip_colour);
  server.attach(connection);
  return connection;
}

}  // namespace net
