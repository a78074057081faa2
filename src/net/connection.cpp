#include "net/connection.h"

#include <utility>

#include <fmt/format.h>

#include "host/catalogue/host_texts.h"
#include "net/backlog.h"
#include "net/server.h"

namespace net {

std::string remote_address(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  const auto remote = socket.remote_endpoint(error);
  return error ? std::string("an unknown address") : remote.address().to_string();
}

std::string remote_peer(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  const auto remote = socket.remote_endpoint(error);
  if (error) return "an unknown address";
  // An IPv6 address in brackets, so that its port stands apart.
  if (remote.address().is_v6()) return fmt::format("[{}]:{}", remote.address().to_string(), remote.port());
  return fmt::format("{}:{}", remote.address().to_string(), remote.port());
}


Connection::Connection(Server& server, std::string_view kind, std::string address, std::string peer, int channel)
    : server_(server),
      kind_(kind),
      address_(std::move(address)),
      peer_(std::move(peer)),
      channel_(channel),
      linger_timer_(server.io()),
      last_input_(server.clock().now()),
      ticket_(server.take_admitted().ticket) {}

Connection::~Connection() = default;

bool Connection::logged_on() const {
  return holds_channel() && !server_.runtime().userid(channel_).empty();
}

void Connection::active() {
  last_input_ = server_.clock().now();
  spoke_ = true;
}

void Connection::limit_time(int minutes) { time_left_.emplace(minutes, server_.clock().now()); }

void Connection::time_passed(LoopClock::time_point now) {
  if (!time_left_ || channel_ < 0 || closing_ || ended_) return;
  const host::HostTexts& texts = server_.runtime().texts();
  if (const std::optional<int> minutes = time_left_->warning(now)) {
    server_.runtime().notice(channel_, *minutes == 1
                                           ? texts.text(host::HostText::kDoorMinuteLeft)
                                           : texts.format(host::HostText::kDoorMinutesLeft, *minutes));
    return;
  }
  // The last words: no prompt is shown again after them.
  if (time_left_->over(now)) close_after(texts.text(host::HostText::kDoorTimeUp), "the caller's time is up");
}

void Connection::line(std::string_view kind, std::string_view text) const {
  if (quiet()) return;
  const std::string shown =
      channel_ >= 0 ? fmt::format("channel {}: {}", channel_, text) : fmt::format("{}: {}", peer_, text);
  server_.runtime().address_line(kind, address_, shown);
}

void Connection::start() {
  // A caller who has not logged on and has said nothing (or is leaving)
  // may be dropped to make room for a new one; a caller who has begun to
  // log on, or a player who has, never.
  ticket_.hold({[this] { return logged_on(); },
                [this] { end("dropped to make room: not logged on"); },
                [this] { return !spoke_ || closing_; }});
  opening();
  if (channel_ == kTooManyFromAddress) {
    close_after(server_.runtime().texts().text(host::HostText::kTooManyFromAddress),
                "refused: too many connections from the address");
  } else if (channel_ == kTooManyLoggingOn) {
    close_after(server_.runtime().texts().text(host::HostText::kTooManyLoggingOn),
                "refused: too many callers are logging on");
  } else if (channel_ < 0) {
    close_after(server_.runtime().texts().text(host::HostText::kHostFull),
                "refused: the host is full");
  } else {
    line(fmt::format("{} connection", kind_), fmt::format("{} connection from {}", kind_, peer_));
    deliver();
  }
  if (!ended_) begin_reading();
}

void Connection::received(std::string typed) {
  if (ended_ || closing_) return;
  std::string keys;
  if (!typed.empty()) {
    const auto now = std::chrono::steady_clock::now();
    term::expire_if_stale(key_filter_, last_received_, now);
    last_received_ = now;
    key_filter_.feed(typed, keys);
  }
  if (!keys.empty()) spoke_ = true;
  if (!keys.empty() && holds_channel()) {
    last_input_ = server_.clock().now();
    const std::size_t backlog = server_.limits().input_backlog;
    if (cut_to_backlog(keys, backlog)) {
      if (!told_dropped_) line("input dropped", fmt::format("input beyond {} bytes at once dropped", backlog));
      told_dropped_ = true;
    }
    server_.runtime().receive(channel_, keys);
  }
  deliver();
}

void Connection::deliver() {
  if (ended_ || closing_) return;
  // A log-off's last words go out as the closing's, which the transport
  // may repeat (a web session's close frame gives them).
  if (holds_channel() && server_.runtime().wants_close(channel_))
    return close_after("", "logged off");
  if (holds_channel()) {
    // Encoded from where the runtime holds it, which keeps its buffer.
    const std::string_view output = server_.runtime().pending_output(channel_);
    if (!output.empty()) {
      send(output);
      server_.runtime().clear_output(channel_);
    }
  }
  flush();
}

void Connection::close_after(std::string_view text, std::string why) {
  if (closing_ || ended_) return;
  closing_ = true;
  close_reason_ = std::move(why);
  if (holds_channel()) {
    send(server_.runtime().take_output(channel_));
    hung_up_ = true;
    server_.runtime().hang_up(channel_);
  }
  send(text);
  linger_timer_.expires_after(server_.limits().linger);
  linger_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (!error) self->linger_expired();
  });
  flush();
  if (!ended_ && !writing()) finish();
}

void Connection::linger_expired() { end(close_reason_ + " (the caller did not close in time)"); }

bool Connection::past_output_bound(std::size_t unwritten) {
  const std::size_t bound = server_.limits().output_bound;
  if (unwritten <= bound) return false;
  end(fmt::format("disconnected: more than {} bytes of output not read", bound));
  return true;
}

void Connection::drained() {
  if (closing_ && !ended_) finish();
}

void Connection::end(std::string_view why) {
  if (ended_) return;
  ended_ = true;
  // Counted by the reason: a flood of one kind of ending is collapsed, and
  // a rare reason still shows.
  const std::string closed = fmt::format("closed: {}", why);
  line(closed, closed);
  if (holds_channel()) server_.runtime().hang_up(channel_);
  hung_up_ = true;
  shut();
  ticket_.release();
  linger_timer_.cancel();
  // Dropped on the next turn of the loop, after every handler of this
  // connection has returned.
  boost::asio::post(server_.io(), [self = shared_from_this()] { self->server_.forget(self.get()); });
}

}  // namespace net
