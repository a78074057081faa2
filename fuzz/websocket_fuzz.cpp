// Arbitrary bytes as the frames a browser sends after the upgrade to a
// session: read by a WebSocket stream set up as the web front end sets up
// its own (set_session_options, accepting the upgrade request the front
// end's routing upgraded), and each message turned into keys by the
// session's own PageText.
//
// What must hold: no message beyond the bound is taken; the keys do not
// depend on how the typed text was split into messages; no Enter reaches
// the runtime as a line feed; and every key is a CP437 byte that goes back
// to the browser as UTF-8 and comes back the same.
#include "net/asio.h"

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/web/page_text.h"
#include "net/web/routing.h"
#include "net/web/session_options.h"
#include "net/web/web_server.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

constexpr std::string_view kUpgrade =
    "GET /session HTTP/1.1\r\n"
    "Host: localhost:8080\r\n"
    "Origin: http://localhost:8080\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "\r\n";

// The upgrade request, parsed and routed as the front end does.
const net::web::Request& upgrade_request() {
  static const net::web::Request request = [] {
    const net::web::WebLimits limits;
    std::optional<net::web::RequestParser> parser;
    net::web::start_request(parser, limits);
    beast::error_code error;
    const std::size_t used = parser->put(boost::asio::buffer(kUpgrade.data(), kUpgrade.size()), error);
    FUZZ_CHECK(!error && parser->is_done());
    FUZZ_CHECK(net::web::decide(error, used, *parser, limits).kind == net::web::Decision::Kind::upgrade);
    return parser->release();
  }();
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static net::web::Cp437 convert_back;
  static boost::asio::io_context io;
  const net::web::WebLimits limits;
  websocket::stream<beast::test::stream> socket(io);
  beast::test::stream browser(io);
  socket.next_layer().connect(browser);
  net::web::set_session_options(socket, limits);
  browser.write_some(boost::asio::buffer(data, size));
  browser.close();

  beast::error_code error;
  socket.accept(upgrade_request(), error);
  if (error) return 0;
  net::web::PageText text;
  std::string keys;
  std::string all_typed;
  while (true) {
    beast::flat_buffer buffer;
    socket.read(buffer, error);
    if (error) break;
    FUZZ_CHECK(buffer.size() <= limits.message_bytes);
    const std::string_view message(static_cast<const char*>(buffer.cdata().data()), buffer.size());
    all_typed += message;
    text.typed(message, keys);
  }
  FUZZ_CHECK(keys.find('\n') == std::string::npos);

  net::web::PageText at_once;
  std::string same_keys;
  at_once.typed(all_typed, same_keys);
  FUZZ_CHECK(same_keys == keys);

  // What the session shows the page of them, read back.
  std::string shown;
  at_once.shown(keys, shown);
  std::string back;
  convert_back.from_utf8(shown, back);
  FUZZ_CHECK(back == keys);
  return 0;
}
