// Arbitrary bytes as what a browser (or anyone) sends to the web port before
// a session: read request after request as the front end reads them (its
// buffer, its parser and header bound, Beast's read of the headers), each
// answered by the front end's own routing, as long as the connection would
// stay open.
//
// What must hold, for every request:
// - a read that fails is answered with 431 (headers beyond the bound), 400
//   (not HTTP) or nothing, never routed; a 431 only for headers that did not
//   end within the bound, and a routed request's headers did; a request
//   with a body is refused with 400;
// - a 400 for a request that names no Host (HTTP/1.1), two, or a
//   Transfer-Encoding;
// - a 200 (or a 304 when If-None-Match names the tag of the form sent)
//   only for GET of one of the page's paths, with that file's bytes, gzip
//   only where Accept-Encoding takes it, and type, and every such GET gets
//   it; GET of the board's path is left to the server to fill in;
// - an upgrade only for a GET of the session path that is a WebSocket
//   upgrade with an Origin that is the Host itself over http or https
//   (never a missing or "null" one), and every such request gets it;
// - a 405, with Allow: GET, exactly for the other methods; a 404 only for
//   a path that is neither;
// - never keep-alive after a 400, 403 or 431, and otherwise as the request
//   asked;
// - every response carries the policy, nosniff and no-store headers (a page
//   file no-cache, its tag and Vary) and a length that is its body's (a 304
//   none);
// - the answers do not depend on how the bytes were split into reads;
// - an address read from a request is in its one written form, and the
//   player's address is the peer's or one the peer's proxy named.
#include "net/asio.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/web/encoding.h"
#include "net/web/page_files.h"
#include "net/web/request_rules.h"
#include "net/web/routing.h"
#include "net/web/web_server.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using net::web::Decision;

// The bytes as a connection delivers them: at most `step` bytes a read (as
// many as fit when 0), then the end of the stream.
class Arrival {
 public:
  Arrival(std::string_view bytes, std::size_t step) : rest_(bytes), step_(step) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, beast::error_code& error) {
    if (rest_.empty()) {
      error = boost::asio::error::eof;
      return 0;
    }
    error = {};
    const std::size_t most = step_ == 0 ? rest_.size() : std::min(step_, rest_.size());
    const std::size_t n = boost::asio::buffer_copy(buffers, boost::asio::buffer(rest_.data(), most));
    rest_.remove_prefix(n);
    taken_ += n;
    return n;
  }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    beast::error_code error;
    const std::size_t n = read_some(buffers, error);
    if (error) throw beast::system_error(error);
    return n;
  }

  std::size_t taken() const { return taken_; }

 private:
  std::string_view rest_;
  std::size_t step_;
  std::size_t taken_ = 0;
};

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool named_origin(std::string_view origin, std::string_view host) {
  const std::string o = lower(trimmed(origin));
  const std::string h = lower(trimmed(host));
  return !h.empty() && (o == "http://" + h || o == "https://" + h);
}

void check_origin(std::string_view origin, std::string_view host) {
  const bool same = net::web::same_origin(origin, host);
  FUZZ_CHECK(same == named_origin(origin, host));
  const std::string o = lower(trimmed(origin));
  if (o.empty() || o == "null") FUZZ_CHECK(!same);
}

void check_addresses(std::string_view forwarded) {
  const std::vector<std::string> trusted = {"127.0.0.1", "::1", "10.0.0.1"};
  for (const std::string peer : {"127.0.0.1", "::ffff:127.0.0.1", "192.0.2.7"}) {
    const std::string player = net::web::player_address(peer, forwarded, trusted);
    if (player == peer) continue;
    FUZZ_CHECK(net::web::normal_address(player) == player);
    // One of the header's entries (or the proxy itself, normalised).
    bool named = player == net::web::normal_address(peer);
    std::string_view rest = forwarded;
    while (!named && !rest.empty()) {
      const std::size_t comma = rest.find(',');
      named = net::web::normal_address(rest.substr(0, comma)) == player;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    FUZZ_CHECK(named);
  }
  std::string_view rest = forwarded;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (const auto address = net::web::normal_address(rest.substr(0, comma))) {
      FUZZ_CHECK(net::web::normal_address(*address) == *address);
    }
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
}

// Whether a header value lists `token`, read as Beast's upgrade check
// reads it (lenient about bytes after a token).
bool lists(std::string_view value, const char* token) {
  return http::token_list(beast::string_view(value.data(), value.size())).exists(token);
}

// The page file a path names ("/" is the index), by the files' names alone.
const net::web::PageFile* page_file_named(std::string_view path) {
  for (const net::web::PageFile& file : net::web::page_files()) {
    const std::string_view name = file.name;
    if ((path.size() == name.size() + 1 && path[0] == '/' && path.substr(1) == name) ||
        (path == "/" && name == "index.html")) {
      return &file;
    }
  }
  return nullptr;
}

unsigned code(const Decision& decision) { return static_cast<unsigned>(decision.status); }

void check_response(const Decision& decision, unsigned version) {
  const net::web::Response response = net::web::make_response(decision, version);
  FUZZ_CHECK(response.result() == decision.status);
  FUZZ_CHECK(response.version() == version);
  FUZZ_CHECK(view(response["Content-Security-Policy"]).find("default-src 'self'") != std::string_view::npos);
  FUZZ_CHECK(response["X-Content-Type-Options"] == "nosniff");
  if (const net::web::PageFile* file = decision.file) {
    FUZZ_CHECK(response[http::field::cache_control] == "no-cache");
    FUZZ_CHECK(response[http::field::etag] == (decision.gzip ? file->gzip_etag : file->etag));
    FUZZ_CHECK(response[http::field::vary] == "Accept-Encoding");
    FUZZ_CHECK((response[http::field::content_encoding] == "gzip") == decision.gzip);
  } else {
    FUZZ_CHECK(response[http::field::cache_control] == "no-store");
  }
  if (code(decision) == 304) {
    FUZZ_CHECK(decision.file != nullptr && decision.body.empty());
    FUZZ_CHECK(response.count(http::field::content_length) == 0 && response.body().size() == 0);
  } else {
    FUZZ_CHECK(view(response[http::field::content_type]) == decision.content_type);
    FUZZ_CHECK(response[http::field::content_length] == std::to_string(decision.body.size()));
  }
  FUZZ_CHECK((response[http::field::allow] == "GET") == (code(decision) == 405));
  FUZZ_CHECK(response.keep_alive() == decision.keep_alive);
}

// The checks of one request's answer. `head` is what the connection had
// sent from this request's first byte on.
void check_decision(const beast::error_code& error, const net::web::RequestParser& parser, const Decision& decision,
                    std::string_view head, std::size_t header_bytes) {
  const net::web::Request& request = parser.get();
  const std::size_t end = head.find("\r\n\r\n");
  const bool within_bound = end != std::string_view::npos && end + 4 <= header_bytes;
  if (decision.kind == Decision::Kind::respond) {
    const unsigned status = code(decision);
    if (status == 400 || status == 403 || status == 431) FUZZ_CHECK(!decision.keep_alive);
  }
  if (error) {
    FUZZ_CHECK(decision.kind != Decision::Kind::upgrade);
    if (decision.kind == Decision::Kind::respond) FUZZ_CHECK(code(decision) == 400 || code(decision) == 431);
    const bool too_large = error == http::error::header_limit || error == http::error::buffer_overflow;
    FUZZ_CHECK(too_large == (decision.kind == Decision::Kind::respond && code(decision) == 431));
    // Beast also refuses a folded field (a line that goes on after a space
    // or tab) longer than 4 KB as too large.
    const std::string_view headers = head.substr(0, end);
    const bool folded = headers.find("\r\n ") != std::string_view::npos ||
                        headers.find("\r\n\t") != std::string_view::npos;
    if (too_large) FUZZ_CHECK(!within_bound || folded);
    return;
  }
  if (decision.kind == Decision::Kind::respond && code(decision) == 431) {
    // Read whole, but beyond the bound.
    FUZZ_CHECK(head.size() > header_bytes);
    return;
  }
  FUZZ_CHECK(within_bound);
  FUZZ_CHECK(decision.kind != Decision::Kind::close);
  if (!parser.is_done()) {
    // A body follows: refused unread.
    FUZZ_CHECK(decision.kind == Decision::Kind::respond && code(decision) == 400);
    return;
  }
  // One Host (none only before HTTP/1.1) and no Transfer-Encoding, or 400.
  const std::size_t hosts = request.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && request.version() >= 11) || request.count(http::field::transfer_encoding) > 0) {
    FUZZ_CHECK(decision.kind == Decision::Kind::respond && code(decision) == 400 && !decision.keep_alive);
    return;
  }
  const std::string_view target = view(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  const bool get = request.method() == http::verb::get;
  const net::web::PageFile* file = get ? page_file_named(path) : nullptr;
  const bool session = get && path == "/session";
  const bool upgrade = session && request.version() >= 11 && lists(view(request[http::field::upgrade]), "websocket") &&
                       lists(view(request[http::field::connection]), "upgrade");
  const bool own_page = named_origin(view(request[http::field::origin]), view(request[http::field::host]));
  check_origin(view(request[http::field::origin]), view(request[http::field::host]));

  if (decision.kind == Decision::Kind::upgrade) {
    FUZZ_CHECK(upgrade && own_page);
    check_addresses(view(request["X-Forwarded-For"]));
    return;
  }
  FUZZ_CHECK(!(upgrade && own_page));
  const unsigned status = code(decision);
  FUZZ_CHECK((status == 405) == !get);
  const bool board = get && path == net::web::kBoardPath;
  FUZZ_CHECK(decision.board == board);
  FUZZ_CHECK((status == 200 || status == 304) == (file != nullptr || board));
  FUZZ_CHECK(decision.file == file);
  if (file != nullptr) {
    const bool gzip = file->gzip_size < file->size && net::web::accepts_gzip(view(request[http::field::accept_encoding]));
    FUZZ_CHECK(decision.gzip == gzip);
    const bool kept = net::web::names_etag(view(request[http::field::if_none_match]), gzip ? file->gzip_etag : file->etag);
    FUZZ_CHECK((status == 304) == kept);
    const std::string_view bytes = gzip ? std::string_view(reinterpret_cast<const char*>(file->gzip_bytes), file->gzip_size)
                                        : std::string_view(reinterpret_cast<const char*>(file->bytes), file->size);
    FUZZ_CHECK(decision.body == (kept ? std::string_view() : bytes));
    FUZZ_CHECK(decision.content_type == net::web::content_type(file->name));
  }
  if (board) FUZZ_CHECK(status == 200 && decision.body.empty() && decision.content_type == "application/json");
  if (status == 400) FUZZ_CHECK(session && !upgrade);
  if (status == 403) FUZZ_CHECK(upgrade && !own_page);
  if (status == 404) FUZZ_CHECK(get && file == nullptr && !session);
  FUZZ_CHECK(status == 200 || status == 304 || status == 400 || status == 403 || status == 404 || status == 405);
  if (status == 200 || status == 304 || status == 404 || status == 405)
    FUZZ_CHECK(decision.keep_alive == request.keep_alive());
}

struct Answer {
  bool routed;  // read whole and within the bound
  Decision::Kind kind;
  unsigned status;
  bool keep_alive;
  std::size_t body_size;
  bool operator==(const Answer&) const = default;
};

// Every request of the connection, read `step` bytes at a time, until one
// is not answered with keep-alive.
std::vector<Answer> serve(std::string_view bytes, std::size_t step) {
  const net::web::WebLimits limits;
  Arrival arrival(bytes, step);
  beast::flat_buffer buffer(net::web::request_buffer_bytes(limits));
  std::optional<net::web::RequestParser> parser;
  unsigned version = 11;
  std::vector<Answer> answers;
  while (true) {
    net::web::start_request(parser, limits);
    const std::size_t start = arrival.taken() - buffer.size();
    beast::error_code error;
    const std::size_t read = http::read_header(arrival, buffer, *parser, error);
    if (!error) version = parser->get().version();
    const Decision decision = net::web::decide(error, read, *parser, limits);
    check_decision(error, *parser, decision, bytes.substr(start), limits.header_bytes);
    const bool refused = error || (decision.kind == Decision::Kind::respond && code(decision) == 431);
    answers.push_back({!refused, decision.kind, code(decision), decision.keep_alive, decision.body.size()});
    if (decision.kind != Decision::Kind::respond) break;
    check_response(decision, version);
    if (!decision.keep_alive) break;
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<Answer> whole = serve(bytes, 0);
  // Read in small pieces, the same requests are answered the same. Only how
  // an unreadable one is refused may differ: the parser looks at a line
  // only once it has its end, or the headers' end, so what is bad in it is
  // seen at once in a whole read, later (or never, when the bound or the
  // end of the stream comes first) in pieces.
  // Short inputs go in pieces of 1 to 7 bytes; long ones, whose every read
  // costs the parser its bookkeeping again, in pieces of up to 257, so that
  // a request near the header bound takes tens of reads, not thousands.
  const std::vector<Answer> pieces = serve(bytes, size < 1024 ? 1 + size % 7 : 1 + size % 257);
  FUZZ_CHECK(pieces.size() == whole.size());
  FUZZ_CHECK(std::equal(whole.begin(), whole.end() - 1, pieces.begin()));
  FUZZ_CHECK(pieces.back() == whole.back() || (!pieces.back().routed && !whole.back().routed));
  // The raw input as header values too: any text, not only what parses.
  const std::size_t cut = bytes.find('\n');
  check_origin(bytes.substr(0, cut), cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1));
  check_addresses(bytes);
  return 0;
}
