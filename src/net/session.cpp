/*
 * Carries one telnet connection between its socket and a runtime channel. Bytes read pass through
 * the codec to the runtime as keys; deliver() takes the channel's output back through the codec to
 * flush(), which keeps one write in progress at a time. close_after() lets the last output drain
 * first, while end() cuts at once. Pending handlers hold the session through shared_from_this(),
 * so a shared_ptr must own it before start().
 */
#include "net/session.h"

#include <utility>

#include <fmt/format.h>

#include "net/server.h"

namespace net {

Session::Session(Server& server, boost::asio::ip::tcp::socket socket, int channel)
    : server_(server),
      socket_(std::move(socket)),
      channel_(channel),
      linger_timer_(server.io()),
      last_input_(std::chrono::steady_clock::now()) {
  // The caller may already be gone, which makes remote_endpoint() fail; the error_code forms keep
  // that from throwing here, and the first read reports the loss.
  boost::system::error_code error;
  const auto remote = socket_.remote_endpoint(error);
  peer_ = error ? std::string("an unknown address")
                : fmt::format("{}:{}", remote.address().to_string(), remote.port());
  // Keys and their echoes are tiny and must not wait for each other.
  socket_.set_option(boost::asio::ip::tcp::no_delay(true), error);
}

Session::~Session() = default;

bool Session::logged_on() const {
  return channel_ >= 0 && !server_.runtime().userid(channel_).empty();
}

void Session::line(std::string_view text) const {
  if (channel_ >= 0) {
    server_.runtime().console().line(fmt::format("channel {}: {}", channel_, text));
  } else {
    server_.runtime().console().line(fmt::format("{}: {}", peer_, text));
  }
}

void Session::start() {
  // Nothing is written yet: the offers leave with the first flush(), reached through deliver() or
  // close_after().
  codec_.offer();
  if (channel_ < 0) {
    close_after("The host is full; please try again later.\n", "refused: the host is full");
  } else {
    line(fmt::format("connection from {}", peer_));
    deliver();
  }
  // A refused caller is read from too, since that is how its closing is noticed.
  if (!ended_) read();
}

void Session::read() {
  socket_.async_read_some(boost::asio::buffer(read_buffer_),
                          [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                            self->on_read(error, size);
                          });
}

void Session::on_read(const boost::system::error_code& error, std::size_t size) {
  // Closing the socket in end() completes a pending read with an error; it lands here and must not
  // be reported again.
  if (ended_) return;
  if (error) {
    // After half_close() an end of file is the expected answer, so the reason given to
    // close_after() is logged, not that the caller left.
    if (closing_ && error == boost::asio::error::eof) return end(close_reason_);
    end(error == boost::asio::error::eof ? std::string("the caller left") : "read failed: " + error.message());
    return;
  }
  std::string keys;
  codec_.receive(std::string_view(read_buffer_.data(), size), keys);
  if (closing_) {
    // The last output is on its way or out: what the caller sends now, keys
    // or negotiation, goes nowhere. Reading on notices when it leaves.
    codec_.take_wire();
    return read();
  }
  if (!keys.empty() && channel_ >= 0) {
    // Only keys count as input; negotiation alone leaves the idle time running.
    last_input_ = std::chrono::steady_clock::now();
    const std::size_t backlog = server_.limits().input_backlog;
    // With a backlog of 256, a read that yields 300 keys passes on the first 256 and loses 44. The
    // console hears of it once per session.
    if (keys.size() > backlog) {
      keys.resize(backlog);
      if (!told_dropped_) line(fmt::format("input beyond {} bytes at once dropped", backlog));
      told_dropped_ = true;
    }
    server_.runtime().receive(channel_, keys);
  }
  // Needed even without keys, because the codec may have answers to negotiation waiting for the
  // wire.
  deliver();
  if (!ended_) read();
}

void Session::deliver() {
  if (ended_ || closing_) return;
  if (channel_ >= 0) {
    const std::string output = server_.runtime().take_output(channel_);
    if (!output.empty()) codec_.send(output);
  }
  flush();
  // Asked after the flush, which may have ended the session and hung up the channel.
  if (!ended_ && channel_ >= 0 && server_.runtime().wants_close(channel_)) close_after("", "logged off");
}

void Session::close_after(std::string_view text, std::string why) {
  if (closing_ || ended_) return;
  // Set before the flush, so that on_write() knows to half-close once all is written; a second
  // call returns early and the first reason stands.
  closing_ = true;
  close_reason_ = std::move(why);
  if (channel_ >= 0) codec_.send(server_.runtime().take_output(channel_));
  codec_.send(text);
  linger_timer_.expires_after(server_.limits().linger);
  linger_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (!error) self->end(self->close_reason_ + " (the caller did not close in time)");
  });
  flush();
  // With a write in progress on_write() does this later; with none, no handler would come to do
  // it.
  if (!ended_ && writing_.empty()) half_close();
}

// The last output is out: the host says it has finished and reads on until
// the caller closes too. Closing at once could reset the connection and
// throw away text the caller has not read yet.
void Session::half_close() {
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

void Session::flush() {
  queued_ += codec_.take_wire();
  // Both buffers count: at a bound of 65536, 40000 bytes being written and 30000 waiting make
  // 70000 and end the session.
  if (writing_.size() + queued_.size() > server_.limits().output_bound) {
    end(fmt::format("disconnected: more than {} bytes of output not read", server_.limits().output_bound));
    return;
  }
  // The socket reads from writing_ until the write completes, so the string must not change before
  // then; newer output gathers in queued_.
  if (!writing_.empty() || queued_.empty()) return;
  writing_.swap(queued_);
  boost::asio::async_write(socket_, boost::asio::buffer(writing_),
                    [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                      self->on_write(error);
                    });
}

void Session::on_write(const boost::system::error_code& error) {
  if (ended_) return;
  if (error) return end("write failed: " + error.message());
  writing_.clear();
  if (!queued_.empty()) return flush();
  if (closing_) half_close();
}

void Session::end(std::string_view why) {
  if (ended_) return;
  // Set first, so a repeated call does nothing and the handlers cancelled below return at once.
  ended_ = true;
  line(fmt::format("closed: {}", why));
  if (channel_ >= 0) server_.runtime().hang_up(channel_);
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  linger_timer_.cancel();
  // Dropped on the next turn of the loop, after every handler of this
  // session has returned.
  boost::asio::post(server_.io(), [self = shared_from_this()] { self->server_.forget(self.get()); });
}

}  // namespace net
