// One telnet connection and the runtime channel it talks to.
//
// Every way a connection ends (the caller leaves, a read or write fails, a
// time-out, the user logs off, the host stops) goes through end(): the
// runtime channel is hung up, the socket closed, and the session dropped by
// the server on the next turn of the loop, never inside its own handler.
#pragma once

#include "net/asio.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "net/telnet_codec.h"

namespace net {

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // channel: the runtime channel opened for it, or -1 when the host is full.
  Session(Server& server, boost::asio::ip::tcp::socket socket, int channel);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends the offers and the first output (the greeting, or the word that
  // the host is full) and begins reading.
  void start();
  // Takes the channel's pending output to the wire; closes the connection
  // when the runtime asks for it.
  void deliver();
  // Sends the pending output and the text, then closes once the caller has
  // it (or the linger time has passed).
  void close_after(std::string_view text, std::string why);
  // The one way out.
  void end(std::string_view why);

  int channel() const { return channel_; }
  bool logged_on() const;
  std::chrono::steady_clock::time_point last_input() const { return last_input_; }
  const std::string& peer() const { return peer_; }

 private:
  void read();
  void on_read(const boost::system::error_code& error, std::size_t size);
  void flush();
  void on_write(const boost::system::error_code& error);
  void half_close();
  void line(std::string_view text) const;

  Server& server_;
  boost::asio::ip::tcp::socket socket_;
  int channel_;
  std::string peer_;
  TelnetCodec codec_;
  std::array<char, 4096> read_buffer_{};
  std::string writing_;  // handed to the socket
  std::string queued_;   // waiting for the write in progress
  bool closing_ = false;
  bool ended_ = false;
  bool told_dropped_ = false;  // the console heard about dropped input
  std::string close_reason_;
  boost::asio::steady_timer linger_timer_;
  std::chrono::steady_clock::time_point last_input_;
};

}  // namespace net
