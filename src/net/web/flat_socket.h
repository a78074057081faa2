// The TCP socket under a session's WebSocket, handing the kernel one buffer
// at a time. The WebSocket reads into a ring and writes a frame as its
// header and its payload, two buffers each; given two, Asio reads and
// writes with the message system calls, whose headers and vectors the
// kernel copies in on every key. Here a read takes the first buffer that
// has room (a read may always return less than it was offered), and a
// write of a small frame is copied into one block first.
//
// The socket is tied to the loop's own executor, not to the type-erased
// one a socket has by default: the WebSocket's operations copy and destroy
// their executor at every step of a read and a write.
//
// Every read asked of the socket follows the arrival of the bytes before
// it, so the time of the last one is when the caller was last heard from:
// the session's silence check goes by it.
#pragma once

#include "net/asio.h"

#include <boost/beast/websocket/teardown.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <utility>

namespace net::web {

class FlatSocket {
 public:
  using executor_type = boost::asio::io_context::executor_type;
  using next_layer_type = boost::asio::basic_stream_socket<boost::asio::ip::tcp, executor_type>;

  // A frame's header and a payload up to this size go out as one buffer;
  // a larger frame goes as it came, whose header is then a small part.
  static constexpr std::size_t kCopiedBytes = 512;

  // Takes over the connection of `socket`, whose loop is `io`. Should
  // that fail, this socket is closed: its first read ends the session.
  FlatSocket(boost::asio::ip::tcp::socket socket, boost::asio::io_context& io)
      : socket_(io.get_executor()) {
    boost::system::error_code error;
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) return;
    const auto handle = socket.release(error);
    if (error) return;
    socket_.assign(protocol, handle, error);
    if (error) ::close(handle);
  }

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  next_layer_type& next_layer() noexcept { return socket_; }
  const next_layer_type& next_layer() const noexcept { return socket_; }

  std::chrono::steady_clock::time_point heard() const { return heard_; }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    heard_ = std::chrono::steady_clock::now();
    return socket_.async_read_some(first_with_room(buffers), std::forward<Handler>(handler));
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    const auto begin = boost::asio::buffer_sequence_begin(buffers);
    const auto end = boost::asio::buffer_sequence_end(buffers);
    const std::size_t size = boost::asio::buffer_size(buffers);
    if (begin != end && std::next(begin) != end && size <= copied_.size()) {
      boost::asio::buffer_copy(boost::asio::buffer(copied_), buffers);
      return socket_.async_write_some(boost::asio::const_buffer(copied_.data(), size),
                                      std::forward<Handler>(handler));
    }
    return socket_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  template <class MutableBuffers>
  static boost::asio::mutable_buffer first_with_room(const MutableBuffers& buffers) {
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto at = boost::asio::buffer_sequence_begin(buffers); at != end; ++at) {
      const boost::asio::mutable_buffer buffer(*at);
      if (buffer.size() > 0) return buffer;
    }
    return {};
  }

  next_layer_type socket_;
  std::chrono::steady_clock::time_point heard_ = std::chrono::steady_clock::now();
  // One write at a time: the WebSocket holds its write lock across each.
  std::array<char, kCopiedBytes> copied_;
};

// The WebSocket's closing of the connection under it, as for a bare socket.
inline void teardown(boost::beast::role_type role, FlatSocket& socket,
                     boost::beast::error_code& error) {
  boost::beast::websocket::teardown(role, socket.next_layer(), error);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, FlatSocket& socket, Handler&& handler) {
  boost::beast::websocket::async_teardown(role, socket.next_layer(),
                                          std::forward<Handler>(handler));
}

}  // namespace net::web
