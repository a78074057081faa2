/*
 * Turns the outcome of reading one request into a Decision, and a Decision into a response. The
 * common refusals come first; only a request that passes them is sorted by method and path into a
 * session upgrade, the board's answer or a page file. The response's headers then follow from the
 * decision's status, file and gzip flag. Nothing is kept between calls. Bodies are views
 * throughout, so their bytes must last until the response is written.
 */
#include "net/web/routing.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cstdint>

#include "net/web/encoding.h"
#include "net/web/page_files.h"
#include "net/web/request_rules.h"

namespace net::web {
namespace {

namespace http = boost::beast::http;

constexpr const char* kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";
constexpr std::string_view kText = "text/plain; charset=utf-8";

Decision respond(http::status status, std::string_view body, bool keep_alive, std::string_view type = kText) {
  return {Decision::Kind::respond, status, body, type, keep_alive};
}

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

}  // namespace

std::size_t request_buffer_bytes(const WebLimits& limits) { return 2 * limits.header_bytes; }

// A parser takes a single message, so each request needs a new one; emplace() also destroys the
// one before, and with it the request it held.
void start_request(std::optional<RequestParser>& parser, const WebLimits& limits) {
  parser.emplace();
  parser->header_limit(static_cast<std::uint32_t>(limits.header_bytes));
}

std::optional<Decision> refusal(const boost::beast::error_code& read_error, std::size_t read_bytes,
                                const RequestParser& parser, const WebLimits& limits,
                                const std::vector<std::string>& hosts) {
  // The parser bounds the request line and the fields each, and takes a
  // request line that came whole in the first read without counting it:
  // the bound is kept for the whole here.
  if (read_error == http::error::header_limit || read_error == http::error::buffer_overflow ||
      (!read_error && read_bytes > limits.header_bytes)) {
    return respond(http::status::request_header_fields_too_large, "The request's headers are too large.\n", false);
  }
  // The parser's errors share one category, which separates malformed requests from timeouts and
  // socket failures. Two of that category, end_of_stream and partial_message, mean the caller
  // stopped sending, so they fall through to the close below.
  if (read_error && read_error.category() == http::make_error_code(http::error::bad_target).category() &&
      read_error != http::error::end_of_stream && read_error != http::error::partial_message) {
    return respond(http::status::bad_request, "That is not a request this host understands.\n", false);
  }
  if (read_error) return Decision{};
  // Only the headers were read, so the parser is done just when no body is to follow:
  // "Content-Length: 5" leaves it unfinished and is refused here.
  if (!parser.is_done()) {
    return respond(http::status::bad_request, "That is not a request this host understands.\n", false);
  }

  const Request& request = parser.get();
  const std::size_t named_hosts = request.count(http::field::host);
  // Version 11 is HTTP/1.1, which must name a host; 10 may leave it out. Two Host fields are
  // refused in either.
  if (named_hosts > 1 || (named_hosts == 0 && request.version() >= 11) ||
      request.count(http::field::transfer_encoding) > 0) {
    return respond(http::status::bad_request, "That is not a request this host understands.\n", false);
  }
  // A request without a Host gives an empty name, which matches nothing: an HTTP/1.0 request that
  // passed above is still refused when names are listed.
  if (!hosts.empty() && !host_named(view(request[http::field::host]), hosts)) {
    return respond(http::status::misdirected_request, "This host does not answer to that name.\n", false);
  }
  return std::nullopt;
}

// The method is checked before the path, so a POST to the session path gets 405. A refused method
// or an unknown page leaves the connection open if the request allows it; a refused session ends
// it.
Decision decide(const boost::beast::error_code& read_error, std::size_t read_bytes,
                const RequestParser& parser, const WebLimits& limits,
                const std::vector<std::string>& hosts) {
  if (auto refused = refusal(read_error, read_bytes, parser, limits, hosts)) return *refused;
  const Request& request = parser.get();
  const std::string_view target = view(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  if (request.method() != http::verb::get) {
    return respond(http::status::method_not_allowed, "Only GET is served here.\n", request.keep_alive());
  }
  if (path == kSessionPath) {
    if (!boost::beast::websocket::is_upgrade(request)) {
      return respond(http::status::bad_request, "This path opens a WebSocket session.\n", false);
    }
    if (!same_origin(view(request[http::field::origin]), view(request[http::field::host]))) {
      return respond(http::status::forbidden, "Sessions open from this host's own page only.\n", false);
    }
    Decision upgrade;
    upgrade.kind = Decision::Kind::upgrade;
    return upgrade;
  }
  if (path == kBoardPath) {
    // The body stays empty here; the board flag tells the caller to supply it.
    Decision board = respond(http::status::ok, {}, request.keep_alive(), "application/json");
    board.board = true;
    return board;
  }
  const PageFile* file = find_page_file(path);
  if (file == nullptr)
    return respond(http::status::not_found, "No such page.\n", request.keep_alive());
  Decision answer = respond(http::status::ok, {}, request.keep_alive(), content_type(file->name));
  answer.file = file;
  // The compressed form is used only when smaller: a file of 100 bytes that gzip makes 120 goes
  // out plain.
  answer.gzip =
      file->gzip_size < file->size && accepts_gzip(view(request[http::field::accept_encoding]));
  const auto* bytes = answer.gzip ? file->gzip_bytes : file->bytes;
  answer.body = std::string_view(reinterpret_cast<const char*>(bytes),
                                 answer.gzip ? file->gzip_size : file->size);
  // The form must be chosen by now, since each has its own tag: a browser holding the plain copy
  // that now accepts gzip is sent the file again.
  if (names_etag(view(request[http::field::if_none_match]),
                 answer.gzip ? file->gzip_etag : file->etag)) {
    answer.status = http::status::not_modified;
    answer.body = {};
  }
  return answer;
}

Response make_response(const Decision& decision, unsigned version) {
  Response response(decision.status, version);
  response.set(http::field::content_type, boost::beast::string_view(decision.content_type.data(),
                                                                     decision.content_type.size()));
  // xterm.js draws the terminal with style elements of its own making, so
  // styles may be inline; scripts, connections and everything else come
  // from the host only.
  response.set("Content-Security-Policy", kPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  if (const PageFile* file = decision.file) {
    // Kept, and asked after at each use: a new build's file is seen at once.
    response.set(http::field::cache_control, "no-cache");
    response.set(http::field::etag, decision.gzip ? file->gzip_etag : file->etag);
    // Set on the plain form too, so that a cache between does not hand one form to a browser that
    // asked for the other.
    response.set(http::field::vary, "Accept-Encoding");
    if (decision.gzip) response.set(http::field::content_encoding, "gzip");
  } else {
    response.set(http::field::cache_control, "no-store");
  }
  if (decision.status == http::status::method_not_allowed) response.set(http::field::allow, "GET");
  // Which Connection field this writes depends on the version given to the constructor: closing
  // must be stated in HTTP/1.1, staying open in HTTP/1.0.
  response.keep_alive(decision.keep_alive);
  // A 304 has no body, and no length: the length would be the file's.
  if (decision.status == http::status::not_modified) {
    response.erase(http::field::content_type);
    return response;
  }
  response.body() = Response::body_type::value_type(decision.body.data(), decision.body.size());
  // Sets the Content-Length from the body, so the body has to be in place first.
  response.prepare_payload();
  return response;
}

}  // namespace net::web
