// Arbitrary bytes as what a browser (or anyone) sends to the web port before
// a session: parsed as the web front end parses a request (headers bounded
// as there), then the decisions the front end makes from it.
//
// What must hold: a request is parsed within the header bound or refused;
// an upgrade is allowed only for an Origin that is the Host itself over
// http or https (never a missing or "null" one); an address read from a
// request is in its one written form; the player's address is the peer's
// or one the peer's proxy named, and a trusted proxy is never taken for the
// player unless only proxies are named.
#include "net/asio.h"

#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/web/request_rules.h"
#include "net/web/web_server.h"

namespace {

namespace http = boost::beast::http;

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

void check_origin(std::string_view origin, std::string_view host) {
  const bool same = net::web::same_origin(origin, host);
  const std::string o = lower(trimmed(origin));
  const std::string h = lower(trimmed(host));
  const bool named = !h.empty() && (o == "http://" + h || o == "https://" + h);
  FUZZ_CHECK(same == named);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const net::web::WebLimits limits;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
  parser.eager(true);
  boost::beast::error_code error;
  std::size_t at = 0;
  while (at < size && !parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::buffer(data + at, size - at), error);
    if (error == http::error::need_more) break;
    if (error) break;
    if (used == 0) break;
    at += used;
  }
  if (!parser.is_header_done()) {
    // Refused or not yet whole: no more than the bound was taken in.
    FUZZ_CHECK(error != http::error::header_limit || at <= limits.header_bytes);
    return 0;
  }
  FUZZ_CHECK(at <= size);
  const auto& request = parser.get();
  const auto origin = request[http::field::origin];
  const auto host = request[http::field::host];
  check_origin(std::string_view(origin.data(), origin.size()), std::string_view(host.data(), host.size()));
  const auto forwarded = request["X-Forwarded-For"];
  check_addresses(std::string_view(forwarded.data(), forwarded.size()));
  // The raw input as header values too: any text, not only what parses.
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = raw.find('\n');
  check_origin(raw.substr(0, cut), cut == std::string_view::npos ? std::string_view() : raw.substr(cut + 1));
  check_addresses(raw);
  return 0;
}
