// The web front end's decisions about a request that need no network: whether
// an upgrade comes from the host's own page, and whose address a proxied
// connection carries. Kept apart from the HTTP code so that they are tested
// case by case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::web {

// True when the Origin a browser sent names the host the request was sent
// to (the Host header): the page the session is opened from is the host's
// own, over http or, behind a proxy that speaks TLS, https. Scheme and host
// name compare without regard to case; a missing or "null" origin never
// matches.
bool same_origin(std::string_view origin, std::string_view host);

// True when a Host header's name (its port left aside) is one of `names`
// (lower case; an IPv6 address in brackets), without regard to case.
bool host_named(std::string_view host, const std::vector<std::string>& names);

// An address in its one written form ("::ffff:10.0.0.1" is "10.0.0.1",
// "fe80::1%2" is "fe80::1"), or nothing when the text is not an address.
std::optional<std::string> normal_address(std::string_view text);

// The player's address: `peer` (the address the connection comes from)
// unless it is one of the trusted proxies and X-Forwarded-For names one.
// Then it is the right-most address of the header that is not a trusted
// proxy itself (the ones to its left could be made up by the player). A
// header that is no list of addresses leaves the peer's address.
//
// Only X-Forwarded-For is read, every line of it joined with commas (a
// proxy adds its own after the client's): it is the field the guide sets
// the proxy to write. A client's own Forwarded field, passed on by a proxy
// that does not set it, is never read, so a player cannot choose whose
// address they are counted by.
std::string player_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted_proxies);

}  // namespace net::web
