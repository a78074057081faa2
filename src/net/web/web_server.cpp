// The web front end on the network (Boost.Beast, whose headers take long to
// compile, is kept to this file and routing.cpp): requests read and answered
// as routing.h decides, the upgrade at /session and the WebSocket
// connection that follows.
#include "net/web/web_server.h"

#include "net/asio.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "host/catalogue/host_texts.h"
#include "host/util/status.h"
#include "net/connection.h"
#include "net/handler_memory.h"
#include "net/server.h"
#include "net/web/board_answer.h"
#include "net/web/flat_socket.h"
#include "net/web/page_text.h"
#include "net/web/request_rules.h"
#include "net/web/routing.h"
#include "net/web/session_options.h"
#include "net/web/silence.h"

namespace net::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
// A session's handshakes are timed by the WebSocket, its silences by the
// session itself (see Silence); the socket under it reads and writes one
// buffer at a time.
using Socket = websocket::stream<FlatSocket>;

class HttpSession;

// Every line of a field, joined as one list.
std::string every_line(const Request& request, std::string_view name) {
  std::string joined;
  for (auto [at, end] = request.equal_range(beast::string_view(name.data(), name.size())); at != end; ++at) {
    if (!joined.empty()) joined += ", ";
    joined.append(at->value().data(), at->value().size());
  }
  return joined;
}

// What the listener's connections share; it outlives each of them.
struct Front {
  Front(Server& s, WebOptions o) : server(s), options(std::move(o)) {}
  Server& server;
  WebOptions options;
  // Requests not (yet) sessions, closed when the server stops.
  std::unordered_map<HttpSession*, std::weak_ptr<HttpSession>> requests;
};

// One browser session: terminal bytes out as binary messages of UTF-8, the
// page's typed data in.
class WebConnection final : public Connection {
 public:
  WebConnection(Server& server, Socket socket, std::string address, std::string peer, int channel,
                const WebLimits& limits)
      : Connection(server, "web", std::move(address), std::move(peer), channel),
        socket_(std::move(socket)),
        message_bytes_(limits.message_bytes),
        silence_(limits.silence),
        silence_timer_(socket_.get_executor()) {}

 private:
  std::shared_ptr<WebConnection> self() { return std::static_pointer_cast<WebConnection>(shared_from_this()); }

  void begin_reading() override {
    read();
    listen_for_silence(silence_.first(socket_.next_layer().heard()));
  }

  // The timer is set anew only when it fires, never by what arrives; it
  // and a ping come at most once in half the silence limit, so their
  // memory is the heap's.
  void listen_for_silence(Silence::Clock::time_point when) {
    silence_timer_.expires_at(when);
    silence_timer_.async_wait([self = self()](const beast::error_code& error) {
      if (!error) self->on_silence_timer();
    });
  }

  void on_silence_timer() {
    if (ended()) return;
    const Silence::Check check =
        silence_.check(socket_.next_layer().heard(), Silence::Clock::now());
    switch (check.step) {
      case Silence::Step::close:
        return end("the browser stopped answering");
      case Silence::Step::ping:
        ping();
        break;
      case Silence::Step::wait:
        break;
    }
    listen_for_silence(check.next);
  }

  // One ping at a time: one still waiting behind a write that does not
  // move is not repeated (the silence ends the session instead). A ping
  // that fails says nothing of its own: the session's read fails as well,
  // or its silence runs out, and that says why it ended.
  void ping() {
    if (ping_pending_ || close_sent_) return;
    ping_pending_ = true;
    socket_.async_ping({},
                       [self = self()](const beast::error_code&) { self->ping_pending_ = false; });
  }

  // A part of a message at a time, as much as has arrived (PageText takes
  // a message in parts as it takes it whole); the bound on a message is
  // the WebSocket's, as each frame of it arrives.
  void read() {
    socket_.async_read_some(
        read_buffer_.prepare(kReadBytes),
        with_memory(read_memory_,
                    [self = self()](const beast::error_code& error, std::size_t bytes) {
                      self->read_buffer_.commit(bytes);
                      self->on_read(error);
                    }));
  }

  void on_read(const beast::error_code& error) {
    if (ended()) return;
    if (error) {
      if (error == websocket::error::closed && closing()) return end(close_reason());
      if (error == websocket::error::closed || error == boost::asio::error::eof ||
          error == boost::asio::error::connection_reset) {
        return end("the caller left");
      }
      if (error == websocket::error::message_too_big) {
        return end(fmt::format("disconnected: a message of more than {} bytes", message_bytes_));
      }
      // The closing handshake's time has passed.
      if (error == beast::error::timeout) return end("the browser stopped answering");
      return end("read failed: " + error.message());
    }
    const auto data = read_buffer_.cdata();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    if (!closing()) {
      std::string keys;
      text_.typed(bytes, keys);
      read_buffer_.consume(read_buffer_.size());
      received(std::move(keys));
    } else {
      read_buffer_.consume(read_buffer_.size());
    }
    if (!ended()) read();
  }

  void send(std::string_view text) override {
    // What the host says last goes into the close frame as well, so the
    // page can keep it in view (the terminal's text may scroll away).
    if (closing()) {
      std::string words = text_.last_words(text);
      if (!words.empty()) last_words_ = std::move(words);
    }
    text_.shown(text, queued_);
  }

  void flush() override {
    if (past_output_bound(writing_.size() + queued_.size())) return;
    if (!writing_.empty() || queued_.empty()) return;
    writing_.swap(queued_);
    socket_.async_write(boost::asio::buffer(writing_),
                        with_memory(write_memory_, [self = self()](const beast::error_code& error, std::size_t) {
                          self->on_write(error);
                        }));
  }

  void on_write(const beast::error_code& error) {
    if (ended()) return;
    if (error) return end("write failed: " + error.message());
    writing_.clear();
    if (!queued_.empty()) return flush();
    drained();
  }

  bool writing() const override { return !writing_.empty(); }

  // The closing handshake: done when the page has answered it (or the
  // handshake time has passed). A host that is stopping says it is going
  // away (1001), which tells the page to try again by itself; any other
  // end is a normal close (1000). Either carries the host's last words.
  void finish() override {
    if (close_sent_) return;
    close_sent_ = true;
    const websocket::close_reason reason(
        server().stopping() ? websocket::close_code::going_away : websocket::close_code::normal,
        beast::string_view(last_words_.data(), last_words_.size()));
    socket_.async_close(
        reason, [self = self()](const beast::error_code&) { self->end(self->close_reason()); });
  }

  void shut() override {
    silence_timer_.cancel();
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(socket_);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  static constexpr std::size_t kReadBytes = 512;

  Socket socket_;
  std::size_t message_bytes_;
  PageText text_;
  beast::flat_buffer read_buffer_;
  std::string writing_;  // the message being written
  std::string queued_;   // the next one
  // The socket operations under the message read and the message write
  // take their memory from these. The write's is larger: Beast's frame
  // and message writes around the handler make Asio's send operation
  // about 730 bytes.
  HandlerMemory read_memory_;
  BasicHandlerMemory<1024> write_memory_;
  Silence silence_;
  boost::asio::steady_timer silence_timer_;
  bool ping_pending_ = false;
  bool close_sent_ = false;
  std::string last_words_;  // the reason the close frame gives
};

// One HTTP connection from a browser: requests for the page's files, one
// after another, until it upgrades to a session at /session or closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Front> front, boost::asio::ip::tcp::socket socket)
      : front_(std::move(front)),
        admitted_(front_->server.take_admitted()),
        peer_address_(remote_address(socket)),
        peer_(remote_peer(socket)),
        stream_(std::move(socket)),
        buffer_(request_buffer_bytes(front_->options.limits)) {
    // Keys and their echoes are tiny and must not wait for each other.
    beast::error_code ignored;
    stream_.socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  }

  ~HttpSession() { front_->requests.erase(this); }

  void start() {
    front_->requests.emplace(this, weak_from_this());
    // Dropped, to make room for a newer caller, like any connection that
    // has not logged on.
    admitted_.ticket.hold({nullptr, [this] { close(); }, nullptr});
    read_request();
  }

  // The server stops: whatever this connection waits for ends now.
  void close() {
    beast::error_code ignored;
    if (socket_) {
      beast::get_lowest_layer(*socket_).close(ignored);
    } else {
      stream_.socket().close(ignored);
    }
  }

 private:
  const WebLimits& limits() const { return front_->options.limits; }

  void read_request() {
    start_request(parser_, limits());
    stream_.expires_after(limits().header_time);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const beast::error_code& error, std::size_t bytes) {
                              self->on_request(error, bytes);
                            });
  }

  void on_request(const beast::error_code& error, std::size_t bytes) {
    if (!error) version_ = parser_->get().version();
    Decision decision = decide(error, bytes, *parser_, limits(), front_->options.hosts);
    // One request a connection: the header time is never renewed.
    decision.keep_alive = false;
    if (admitted_.refused && decision.kind == Decision::Kind::respond && decision.status == http::status::ok) {
      decision = {Decision::Kind::respond, http::status::service_unavailable,
                  std::string(admitted_.busy ? kTooManyLoggingOnText : kTooManyFromAddressText),
                  "text/plain; charset=utf-8", false};
    }
    if (decision.board) {
      board_ = board_answer(front_->server.runtime().texts().text(host::HostText::kBoardName));
      decision.body = board_;
    }
    switch (decision.kind) {
      case Decision::Kind::respond: return respond(decision);
      case Decision::Kind::upgrade: return upgrade();
      case Decision::Kind::close: return close();
    }
  }

  void respond(const Decision& decision) {
    response_.emplace(make_response(decision, version_));
    // A reader as slow as a slow sender is cut off as soon.
    stream_.expires_after(limits().header_time);
    http::async_write(stream_, *response_, [self = shared_from_this()](const beast::error_code& error, std::size_t) {
      self->on_response(error);
    });
  }

  void on_response(const beast::error_code&) {
    response_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  void upgrade() {
    const Request& request = parser_->get();
    address_ = player_address(peer_address_, every_line(request, "X-Forwarded-For"),
                              front_->options.trusted_proxies);
    if (address_ != peer_address_) peer_ = fmt::format("{} (through {})", address_, peer_);
    stream_.expires_never();  // the session's own times hold from here
    socket_.emplace(stream_.release_socket(), front_->server.io());
    set_session_options(*socket_, limits());
    socket_->async_accept(request, [self = shared_from_this()](const beast::error_code& error) {
      self->accepted(error);
    });
  }

  void accepted(const beast::error_code& error) {
    Server& server = front_->server;
    if (error || server.stopping()) return close();
    // The player's address counts; a caller refused at its accept is told.
    const int channel = admitted_.busy      ? kTooManyLoggingOn
                        : admitted_.refused ? kTooManyFromAddress
                                            : server.open_channel(address_);
    auto connection = std::make_shared<WebConnection>(server, std::move(*socket_), address_, peer_,
                                                      channel, limits());
    connection->admit(std::move(admitted_.ticket));
    server.attach(std::move(connection));
    socket_.reset();
  }

  std::shared_ptr<Front> front_;
  Server::Admitted admitted_;  // the connection's place in the counts, the session's after the upgrade
  std::string peer_address_;  // the connecting address
  std::string peer_;          // as the console names the caller
  std::string address_;       // the player's, once known
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<Response> response_;
  std::string board_;             // the body of a /board.json answer
  std::optional<Socket> socket_;  // after the upgrade
  unsigned version_ = 11;
};

}  // namespace

host::Status listen(Server& server, const host::ListenAt& at, WebOptions options) {
  auto front = std::make_shared<Front>(server, std::move(options));
  auto error = server.listen(at, [front](boost::asio::ip::tcp::socket socket) {
    std::make_shared<HttpSession>(front, std::move(socket))->start();
  });
  if (!error.ok()) return error;
  server.trust_proxies(server.listeners() - 1, front->options.trusted_proxies);
  server.on_stop([front] {
    std::vector<std::shared_ptr<HttpSession>> open;
    for (const auto& [key, request] : front->requests) {
      if (auto alive = request.lock()) open.push_back(std::move(alive));
    }
    for (const auto& request : open) request->close();
  });
  return host::Status::success();
}

}  // namespace net::web
