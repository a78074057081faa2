// A telnet connection: libtelnet's decoding of the caller's bytes into keys
// and of the host's text into wire bytes, over one TCP socket.
#pragma once

#include "net/asio.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "net/connection.h"
#include "net/handler_memory.h"
#include "net/telnet/telnet_codec.h"

namespace net {

class TelnetConnection final : public Connection {
 public:
  // channel: the runtime channel opened for it, or -1 when the host is full.
  TelnetConnection(Server& server, boost::asio::ip::tcp::socket socket, int channel);
  ~TelnetConnection() override;

 private:
  void opening() override;
  void begin_reading() override;
  void send(std::string_view text) override;
  void flush() override;
  bool writing() const override { return !writing_.empty(); }
  void finish() override;
  void shut() override;

  void read();
  void on_read(const boost::system::error_code& error, std::size_t size);
  void on_write(const boost::system::error_code& error);
  std::shared_ptr<TelnetConnection> self();

  boost::asio::ip::tcp::socket socket_;
  TelnetCodec codec_;
  // Keys come a few bytes at a time; a paste takes a few reads.
  std::array<char, 1024> read_buffer_{};
  std::string writing_;  // handed to the socket
  std::string queued_;   // what came while a write was on its way
  HandlerMemory read_memory_;
  HandlerMemory write_memory_;
};

}  // namespace net
