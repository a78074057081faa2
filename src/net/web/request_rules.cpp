/*
 * Judges header values as plain text, without state: whether an origin matches the host, whether a
 * host is listed, and which address a player is counted by. Outer blanks are trimmed first, and
 * addresses are compared in their normal form.
 */
#include "net/web/request_rules.h"

#include <algorithm>
#include <cctype>

#include "net/asio.h"
#include "text/ascii.h"

namespace net::web {
namespace {

// Header values: spaces and tabs around them do not count.
std::string_view trim(std::string_view text) { return obrix::trim(text, " \t"); }

}  // namespace

bool same_origin(std::string_view origin, std::string_view host) {
  origin = trim(origin);
  host = trim(host);
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() > scheme.size() && obrix::same_folded(origin.substr(0, scheme.size()), scheme)) {
      return obrix::same_folded(origin.substr(scheme.size()), host);
    }
  }
  return false;
}

bool host_named(std::string_view host, const std::vector<std::string>& names) {
  host = trim(host);
  if (!host.empty() && host.front() == '[') {
    // The colons inside the brackets are no port separator: "[::1]:8080" becomes "[::1]".
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the root's dot names the same host
  if (host.empty()) return false;
  return std::any_of(names.begin(), names.end(), [host](const std::string& name) { return obrix::same_folded(host, name); });
}

std::optional<std::string> normal_address(std::string_view text) {
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address(std::string(trim(text)), error);
  if (error) return std::nullopt;
  if (address.is_v6()) {
    // A zone index ("%2") names an interface of the machine that wrote it,
    // nothing of the player: one address has one written form.
    auto v6 = address.to_v6();
    v6.scope_id(0);
    address = v6;
  }
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

// Walks the header from its right end. With P1 as peer, P1 and P2 trusted and the header "A, B,
// P2", it passes over P2 and returns B; A is never read. If every entry is trusted, the left-most
// is returned. The proxies are compared as exact text, so they must be listed in normal form.
std::string player_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted_proxies) {
  const auto trusted = [&trusted_proxies](const std::string& address) {
    return std::find(trusted_proxies.begin(), trusted_proxies.end(), address) != trusted_proxies.end();
  };
  const auto from = normal_address(peer);
  if (!from || !trusted(*from) || trim(forwarded_for).empty()) return peer;
  std::string player = *from;
  while (!forwarded_for.empty()) {
    const auto comma = forwarded_for.rfind(',');
    const std::string_view entry = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    forwarded_for = comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    const auto address = normal_address(entry);
    // An empty or malformed entry reached on the way discards what was found so far.
    if (!address) return peer;
    player = *address;
    if (!trusted(player)) break;
  }
  return player;
}

}  // namespace net::web
