// One telnet connection: socket reads and writes through its codec.
#include "net/telnet/telnet_connection.h"

#include <utility>

#include "net/server.h"

namespace net {

TelnetConnection::TelnetConnection(Server& server, boost::asio::ip::tcp::socket socket, int channel)
    : Connection(server, "telnet", remote_address(socket), remote_peer(socket), channel), socket_(std::move(socket)) {
  // Keys and their echoes are tiny and must not wait for each other.
  boost::system::error_code ignored;
  socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
}

TelnetConnection::~TelnetConnection() = default;

std::shared_ptr<TelnetConnection> TelnetConnection::self() {
  return std::static_pointer_cast<TelnetConnection>(shared_from_this());
}

void TelnetConnection::opening() { codec_.offer(); }

void TelnetConnection::begin_reading() { read(); }

// Reads what the caller sent. Asio tries the read at once; when nothing is
// there yet it waits for the socket with no further system call (a
// readiness wait would change the socket's epoll registration every time).
void TelnetConnection::read() {
  socket_.async_read_some(boost::asio::buffer(read_buffer_),
                          with_memory(read_memory_, [self = self()](const boost::system::error_code& error,
                                                                   std::size_t size) { self->on_read(error, size); }));
}

void TelnetConnection::on_read(const boost::system::error_code& error, std::size_t size) {
  if (ended()) return;
  if (error) {
    if (closing() && error == boost::asio::error::eof) return end(close_reason());
    end(error == boost::asio::error::eof ? std::string("the caller left") : "read failed: " + error.message());
    return;
  }
  std::string keys;
  codec_.receive(std::string_view(read_buffer_.data(), size), keys);
  if (closing()) {
    // The last output is on its way or out: what the caller sends now, keys
    // or negotiation, goes nowhere. Reading on notices when it leaves.
    codec_.take_wire();
    return read();
  }
  received(std::move(keys));
  // The next read starts after the handlers already waiting on the loop:
  // by then the caller has often answered, and the read finds its key at
  // once instead of failing first.
  // It is posted on the loop's own executor: through the socket's
  // type-erased one, the posted function takes its memory from Asio's small
  // per-thread cache instead of the read's block, and many callers typing at
  // once outgrow that cache.
  if (!ended()) {
    auto next_read = with_memory(read_memory_, [self = self()] { self->read(); });
    const auto executor = socket_.get_executor();
    if (const auto* loop = executor.target<boost::asio::io_context::executor_type>())
      boost::asio::post(*loop, std::move(next_read));
    else
      boost::asio::post(executor, std::move(next_read));
  }
}

void TelnetConnection::send(std::string_view text) { codec_.send(text); }

void TelnetConnection::flush() {
  // With nothing on its way the codec's bytes become the write itself, so
  // that two buffers take turns while the caller keeps up, and the queue
  // holds (and grows) only while a write is out.
  const bool idle = writing_.empty() && queued_.empty();
  codec_.take_wire(idle ? writing_ : queued_);
  if (past_output_bound(writing_.size() + queued_.size())) return;
  if (!idle) {
    if (!writing_.empty() || queued_.empty()) return;  // a write is out, or nothing waits
    writing_.swap(queued_);
  }
  if (writing_.empty()) return;
  boost::asio::async_write(socket_, boost::asio::buffer(writing_),
                           with_memory(write_memory_, [self = self()](const boost::system::error_code& error,
                                                                     std::size_t) { self->on_write(error); }));
}

void TelnetConnection::on_write(const boost::system::error_code& error) {
  if (ended()) return;
  if (error) return end("write failed: " + error.message());
  writing_.clear();
  if (!queued_.empty()) return flush();
  drained();
}

// The host says it has finished and reads on until the caller closes too.
void TelnetConnection::finish() {
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

void TelnetConnection::shut() {
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace net
