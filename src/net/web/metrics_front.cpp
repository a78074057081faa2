// The metrics port on the network, with Boost.Beast like the web front end
// beside it.
#include "net/web/metrics_front.h"

#include "net/asio.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/util/metrics_text.h"
#include "net/connection.h"
#include "net/server.h"
#include "net/web/routing.h"

namespace net::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Decisions and responses carry this as a view, so it names text that lasts as long as the
// program.
constexpr std::string_view kText = "text/plain; charset=utf-8";

class MetricsRequest;

// The accept callback, the stop callback and each request share ownership of this, so it lasts
// until the last of them is gone. The server is held by reference and must outlive them.
struct MetricsFront {
  MetricsFront(Server& s, WebLimits l) : server(s), limits(l) {}
  Server& server;
  WebLimits limits;
  // Requests being read or answered, closed when the server stops.
  std::unordered_map<MetricsRequest*, std::weak_ptr<MetricsRequest>> requests;
};

// The three kinds start at zero so that one without connections still has an entry: two telnet
// callers and one web caller give telnet 2, web 1, ssh 0. A kind not named here gets its entry
// when first counted.
std::string exposition(Server& server) {
  host::MetricsNow now;
  now.channels_in_use = server.runtime().open_channels();
  now.connections = {{"telnet", 0}, {"web", 0}, {"ssh", 0}};
  for (const auto& connection : server.connections())
    ++now.connections[std::string(connection->kind())];
  return host::metrics_text(server.runtime().metrics(), now);
}

// One scrape: a request read, one answer written, the connection closed.
class MetricsRequest : public std::enable_shared_from_this<MetricsRequest> {
 public:
  // Members are initialised in the order they are declared: front_ must stay first, because
  // admitted_ and buffer_ are made from it.
  MetricsRequest(std::shared_ptr<MetricsFront> front, boost::asio::ip::tcp::socket socket)
      : front_(std::move(front)),
        admitted_(front_->server.take_admitted()),
        stream_(std::move(socket)),
        buffer_(request_buffer_bytes(front_->limits)) {}

  // The map's key is a bare pointer, and emplace() leaves an existing entry as it is: a key left
  // behind would hide a later request made at the same address.
  ~MetricsRequest() { front_->requests.erase(this); }

  // Needs an object a shared_ptr already owns, so this cannot be done in the constructor. From
  // here on the pending operation's handler keeps the request alive.
  void start() {
    front_->requests.emplace(this, weak_from_this());
    // Dropped to make room for a newer caller, like any connection that has
    // not logged on.
    admitted_.ticket.hold({nullptr, [this] { close(); }, nullptr});
    start_request(parser_, front_->limits);
    // One deadline for the whole header read, however many pieces it comes in. When it passes, the
    // read fails and refusal() turns that into a close without an answer.
    stream_.expires_after(front_->limits.header_time);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](const beast::error_code& error, std::size_t bytes) {
          self->on_request(error, bytes);
        });
  }

  // A read or write still pending ends with an error, and its handler then lets go of the request.
  // Closing twice does no harm, as the error is ignored.
  void close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void on_request(const beast::error_code& error, std::size_t bytes) {
    std::optional<Decision> decision = refusal(error, bytes, *parser_, front_->limits);
    if (!decision) decision = answer(parser_->get());
    if (decision->kind != Decision::Kind::respond) return close();
    decision->keep_alive = false;  // one request a connection
    // After a failed read the request's version may not have been parsed, so the refusal goes out
    // as HTTP/1.1 (11). The response is a member because the write refers to it until its handler
    // runs.
    response_.emplace(make_response(*decision, error ? 11 : parser_->get().version()));
    // A reader as slow as a slow sender is cut off as soon.
    stream_.expires_after(front_->limits.header_time);
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](const beast::error_code&, std::size_t) {
                        self->on_response();
                      });
  }

  // The method is judged before the path, so a POST to an unknown path gets 405, not 404. The
  // query is cut off first: "/metrics?x=1" is served as "/metrics".
  Decision answer(const Request& request) {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (request.method() != http::verb::get)
      return {Decision::Kind::respond, http::status::method_not_allowed,
              "Only GET is served here.\n", kText, false};
    if (path != kMetricsPath)
      return {Decision::Kind::respond, http::status::not_found, "Only /metrics is served here.\n",
              kText, false};
    // Tested before the counters are gathered, so a refused caller costs only a fixed text.
    if (admitted_.refused) {
      return {Decision::Kind::respond, http::status::service_unavailable, kTooManyFromAddressText,
              kText, false};
    }
    // The decision and the response only point at these bytes; a local string would be gone before
    // the write ends.
    body_ = exposition(front_->server);
    return {Decision::Kind::respond, http::status::ok, body_, host::kMetricsContentType, false};
  }

  // Runs whether the write succeeded or failed, since the connection ends either way. Sending is
  // shut down first, so the caller sees the end of the answer.
  void on_response() {
    response_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  std::shared_ptr<MetricsFront> front_;
  Server::Admitted admitted_;  // the connection's place in the server's counts
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<Response> response_;
  std::string body_;  // the exposition the response spans
};

}  // namespace

host::Status listen_metrics(Server& server, const host::ListenAt& at,
                            WebLimits limits) {
  auto front = std::make_shared<MetricsFront>(server, limits);
  auto error = server.listen(at, [front](boost::asio::ip::tcp::socket socket) {
    std::make_shared<MetricsRequest>(front, std::move(socket))->start();
  });
  if (!error.ok()) return error;
  // The listener just added is the last one, so with three listeners its index is 2. This must
  // follow the successful listen() before another is added.
  server.count_apart(server.listeners() - 1);
  // The requests are first gathered as owning pointers: if one were destroyed during the walk, its
  // destructor would erase from the map being walked.
  server.on_stop([front] {
    std::vector<std::shared_ptr<MetricsRequest>> open;
    for (const auto& [key, request] : front->requests) {
      if (auto alive = request.lock()) open.push_back(std::move(alive));
    }
    for (const auto& request : open) request->close();
  });
  return host::Status::success();
}

}  // namespace net::web
