// What the web front end answers to one request read from a browser: one of
// the page's files, the upgrade to a session, a refusal, or nothing (the
// connection ends). No network here, so the tests and the fuzz target drive
// the same rules the server runs; web_server.cpp does the reading and the
// writing.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/status.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/web/web_server.h"

namespace net::web {

using Request = boost::beast::http::request<boost::beast::http::empty_body>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;
// A response's body is static text or an embedded file: never copied.
using Response = boost::beast::http::response<boost::beast::http::span_body<const char>>;

// Where a browser opens a session (a WebSocket upgrade).
inline constexpr std::string_view kSessionPath = "/session";
// Where the page asks for what is the board's own ({"name": ...}): the
// page's files are the same for every board, built in and compressed once.
inline constexpr std::string_view kBoardPath = "/board.json";

struct PageFile;

struct Decision {
  enum class Kind {
    respond,  // write the response below, then read the next request if keep_alive
    upgrade,  // accept the WebSocket handshake of this request
    close,    // the caller left, was too slow or the read failed: no answer
  };
  Kind kind = Kind::close;
  boost::beast::http::status status = boost::beast::http::status::ok;
  std::string_view body;  // static or embedded bytes, outliving the decision
  std::string_view content_type;
  bool keep_alive = false;
  // A page file (200, or 304 when the browser's copy is the one served),
  // gzip when the browser takes it: the answer carries the file's entity
  // tag and is revalidated at each use.
  const PageFile* file = nullptr;
  bool gzip = false;
  // The board's own answer: its body is the server's to fill in.
  bool board = false;
};

// The size of the buffer a connection's requests are read into: one
// request's headers and what a browser may have sent after them.
std::size_t request_buffer_bytes(const WebLimits& limits);

// A fresh parser for a connection's next request, its headers bounded.
void start_request(std::optional<RequestParser>& parser, const WebLimits& limits);

// The rules every request to this front end's listeners is held to before
// its method and path count (the web terminal's and the metrics port's):
// the refusal, or no answer for a caller that left, as decide() below
// describes; nothing when the request passes.
std::optional<Decision> refusal(const boost::beast::error_code& read_error, std::size_t read_bytes,
                                const RequestParser& parser, const WebLimits& limits,
                                const std::vector<std::string>& hosts = {});

// The answer to what reading a request's headers gave: `read_error` and
// `read_bytes` (what the parser took) from the read, and the parser, whose
// request is only looked at when the read succeeded. A request with a body
// is refused unread: nothing served here takes one, nor a
// Transfer-Encoding. A request must name one Host (an HTTP/1.0 one may name
// none); when `hosts` lists names, a request for any other is answered 421,
// so that a page of another name (DNS rebinding) cannot reach the host.
Decision decide(const boost::beast::error_code& read_error, std::size_t read_bytes, const RequestParser& parser,
                const WebLimits& limits, const std::vector<std::string>& hosts = {});

// The response for a `respond` decision, in HTTP/1.`version % 10`, with
// the headers every response of the front end carries.
Response make_response(const Decision& decision, unsigned version);

}  // namespace net::web
