// The one translation unit that includes Boost.Beast (its headers take long
// to compile): HTTP requests for the page, the upgrade at /session and the
// WebSocket connection that follows.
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

#include "net/connection.h"
#include "net/line_ends.h"
#include "net/server.h"
#include "net/web/cp437.h"
#include "net/web/page_files.h"
#include "net/web/request_rules.h"

namespace net::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
// A session's own times (handshakes, pings) are the WebSocket's; the plain
// socket under it costs nothing per message.
using Socket = websocket::stream<boost::asio::ip::tcp::socket>;
using Request = http::request<http::empty_body>;
using Response = http::response<http::span_body<const char>>;

constexpr std::string_view kSessionPath = "/session";
constexpr const char* kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";
// How long the opening and closing handshakes of a session may take.
constexpr auto kHandshakeTime = std::chrono::seconds(10);

class HttpSession;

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
                std::size_t message_bytes)
      : Connection(server, "web", std::move(address), std::move(peer), channel),
        socket_(std::move(socket)),
        message_bytes_(message_bytes) {}

 private:
  std::shared_ptr<WebConnection> self() { return std::static_pointer_cast<WebConnection>(shared_from_this()); }

  void begin_reading() override { read(); }

  void read() {
    socket_.async_read(read_buffer_, [self = self()](const beast::error_code& error, std::size_t) {
      self->on_read(error);
    });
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
      if (error == beast::error::timeout) return end("the browser stopped answering");
      return end("read failed: " + error.message());
    }
    const auto data = read_buffer_.cdata();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    if (!closing()) {
      typed_.clear();
      cp437_.from_utf8(bytes, typed_);
      std::string keys;
      enter_.fold(typed_, keys);
      read_buffer_.consume(read_buffer_.size());
      received(std::move(keys));
    } else {
      read_buffer_.consume(read_buffer_.size());
    }
    if (!ended()) read();
  }

  void send(std::string_view text) override {
    lines_.clear();
    append_crlf(text, lines_);
    cp437_.to_utf8(lines_, queued_);
  }

  void flush() override {
    const std::size_t bound = server().limits().output_bound;
    if (writing_.size() + queued_.size() > bound) {
      end(fmt::format("disconnected: more than {} bytes of output not read", bound));
      return;
    }
    if (!writing_.empty() || queued_.empty()) return;
    writing_.swap(queued_);
    socket_.async_write(boost::asio::buffer(writing_), [self = self()](const beast::error_code& error, std::size_t) {
      self->on_write(error);
    });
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
  // handshake time has passed).
  void finish() override {
    if (close_sent_) return;
    close_sent_ = true;
    socket_.async_close(websocket::close_code::normal, [self = self()](const beast::error_code&) {
      self->end(self->close_reason());
    });
  }

  void shut() override {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(socket_);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  Socket socket_;
  std::size_t message_bytes_;
  Cp437 cp437_;
  EnterKeys enter_;
  beast::flat_buffer read_buffer_;
  std::string writing_;  // the message being written
  std::string queued_;   // the next one
  std::string lines_;    // the text being sent, with CR LF line ends
  std::string typed_;    // a message from the page, in CP437
  bool close_sent_ = false;
};

// One HTTP connection from a browser: requests for the page's files, one
// after another, until it upgrades to a session at /session or closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Front> front, boost::asio::ip::tcp::socket socket)
      : front_(std::move(front)),
        peer_address_(remote_address(socket)),
        peer_(remote_peer(socket)),
        stream_(std::move(socket)),
        buffer_(2 * front_->options.limits.header_bytes) {
    // Keys and their echoes are tiny and must not wait for each other.
    beast::error_code ignored;
    stream_.socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  }

  ~HttpSession() { front_->requests.erase(this); }

  void start() {
    front_->requests.emplace(this, weak_from_this());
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
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().header_bytes));
    stream_.expires_after(limits().header_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                       self->on_request(error);
                     });
  }

  void on_request(const beast::error_code& error) {
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      return respond(http::status::request_header_fields_too_large, "The request's headers are too large.\n",
                     false);
    }
    if (error && error.category() == http::make_error_code(http::error::bad_target).category() && error != http::error::end_of_stream &&
        error != http::error::partial_message) {
      return respond(http::status::bad_request, "That is not a request this host understands.\n", false);
    }
    // The caller left, was too slow, or the connection failed: it ends.
    if (error) return close();
    route(parser_->get());
  }

  void route(const Request& request) {
    version_ = request.version();
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (request.method() != http::verb::get) {
      return respond(http::status::method_not_allowed, "Only GET is served here.\n", request.keep_alive());
    }
    if (path == kSessionPath) {
      if (!websocket::is_upgrade(request)) {
        return respond(http::status::bad_request, "This path opens a WebSocket session.\n", false);
      }
      const auto origin = request[http::field::origin];
      const auto host = request[http::field::host];
      if (!same_origin(std::string_view(origin.data(), origin.size()), std::string_view(host.data(), host.size()))) {
        return respond(http::status::forbidden, "Sessions open from this host's own page only.\n", false);
      }
      return upgrade();
    }
    const PageFile* file = find_page_file(path);
    if (file == nullptr) return respond(http::status::not_found, "No such page.\n", request.keep_alive());
    respond(http::status::ok, std::string_view(reinterpret_cast<const char*>(file->bytes), file->size),
            request.keep_alive(), content_type(file->name));
  }

  void respond(http::status status, std::string_view body, bool keep_alive,
               std::string_view type = "text/plain; charset=utf-8") {
    response_.emplace(status, version_);
    Response& response = *response_;
    response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    // xterm.js draws the terminal with style elements of its own making, so
    // styles may be inline; scripts, connections and everything else come
    // from the host only.
    response.set("Content-Security-Policy", kPolicy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::cache_control, "no-store");
    if (status == http::status::method_not_allowed) response.set(http::field::allow, "GET");
    response.body() = Response::body_type::value_type(body.data(), body.size());
    response.keep_alive(keep_alive);
    response.prepare_payload();
    // A reader as slow as a slow sender is cut off as soon.
    stream_.expires_after(limits().header_time);
    http::async_write(stream_, response, [self = shared_from_this()](const beast::error_code& error, std::size_t) {
      self->on_response(error);
    });
  }

  void on_response(const beast::error_code& error) {
    const bool again = !error && response_->keep_alive();
    response_.reset();
    if (again) return read_request();
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  void upgrade() {
    const Request& request = parser_->get();
    const auto forwarded = request["X-Forwarded-For"];
    address_ = player_address(peer_address_, std::string_view(forwarded.data(), forwarded.size()),
                              front_->options.trusted_proxies);
    if (address_ != peer_address_) peer_ = fmt::format("{} (through {})", address_, peer_);
    stream_.expires_never();  // the session's own times hold from here
    socket_.emplace(stream_.release_socket());
    websocket::stream_base::timeout times{};
    times.handshake_timeout = kHandshakeTime;
    times.idle_timeout = front_->options.limits.silence;
    times.keep_alive_pings = true;
    socket_->set_option(times);
    socket_->read_message_max(limits().message_bytes);
    socket_->binary(true);
    socket_->async_accept(request, [self = shared_from_this()](const beast::error_code& error) {
      self->accepted(error);
    });
  }

  void accepted(const beast::error_code& error) {
    Server& server = front_->server;
    if (error || server.stopping()) return close();
    const int channel = server.open_channel(address_);  // the player's address counts
    server.attach(std::make_shared<WebConnection>(server, std::move(*socket_), address_, peer_, channel,
                                                  limits().message_bytes));
    socket_.reset();
  }

  std::shared_ptr<Front> front_;
  std::string peer_address_;  // the connecting address
  std::string peer_;          // as the console names the caller
  std::string address_;       // the player's, once known
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<Response> response_;
  std::optional<Socket> socket_;  // after the upgrade
  unsigned version_ = 11;
};

}  // namespace

std::optional<std::string> listen(Server& server, const std::string& address, uint16_t port, WebOptions options) {
  auto front = std::make_shared<Front>(server, std::move(options));
  auto error = server.listen(address, port, [front](boost::asio::ip::tcp::socket socket) {
    std::make_shared<HttpSession>(front, std::move(socket))->start();
  });
  if (error) return error;
  server.on_stop([front] {
    std::vector<std::shared_ptr<HttpSession>> open;
    for (const auto& [key, request] : front->requests) {
      if (auto alive = request.lock()) open.push_back(std::move(alive));
    }
    for (const auto& request : open) request->close();
  });
  return std::nullopt;
}

}  // namespace net::web
