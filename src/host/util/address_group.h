// The group of remote addresses that one caller is taken to hold, for every
// count kept by address (connections, failed log-ons, sign-ups, console
// lines): an IPv6 address counts by its /64, the smallest block one
// customer's network is given, so that the 2^64 addresses of one subnet are
// one caller's, not 2^64 callers'. An IPv4 address (mapped into IPv6 or
// not) is its own group; text that is no address is its own group too.
#pragma once

#include <string>
#include <string_view>

namespace host {

// "2001:db8:1:2:aa::1" gives "2001:db8:1:2::/64"; "::ffff:10.0.0.1" gives
// "10.0.0.1"; "10.0.0.1" and anything else come back as they are.
std::string address_group(std::string_view address);

}  // namespace host
