// Arbitrary bytes as the frames a browser sends after the upgrade to a
// session: read by a WebSocket stream set up as the web front end sets up
// its own (binary, a bounded message size), and each message turned into
// keys as a web session turns it (UTF-8 to CP437, Enter folded).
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
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/line_ends.h"
#include "net/web/cp437.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static net::web::Cp437 convert_back;
  const net::web::WebLimits limits;
  boost::asio::io_context io;
  websocket::stream<beast::test::stream> socket(io);
  beast::test::stream browser(io);
  socket.next_layer().connect(browser);
  socket.read_message_max(limits.message_bytes);
  socket.binary(true);
  browser.write_some(boost::asio::buffer(kUpgrade.data(), kUpgrade.size()));
  browser.write_some(boost::asio::buffer(data, size));
  browser.close();

  beast::error_code error;
  socket.accept(error);
  if (error) return 0;
  net::web::Cp437 cp437;
  net::EnterKeys enter;
  std::string keys;
  std::string all_typed;
  while (true) {
    beast::flat_buffer buffer;
    socket.read(buffer, error);
    if (error) break;
    FUZZ_CHECK(buffer.size() <= limits.message_bytes);
    const std::string_view message(static_cast<const char*>(buffer.cdata().data()), buffer.size());
    all_typed += message;
    std::string typed;
    cp437.from_utf8(message, typed);
    enter.fold(typed, keys);
  }
  FUZZ_CHECK(keys.find('\n') == std::string::npos);

  net::web::Cp437 at_once;
  std::string typed;
  at_once.from_utf8(all_typed, typed);
  std::string same_keys;
  net::EnterKeys enter_at_once;
  enter_at_once.fold(typed, same_keys);
  FUZZ_CHECK(same_keys == keys);

  std::string back;
  convert_back.from_utf8(convert_back.to_utf8(keys), back);
  FUZZ_CHECK(back == keys);
  return 0;
}
