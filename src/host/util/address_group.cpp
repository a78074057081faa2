/*
 * Parses the address to binary and writes it back, so that different spellings of one IPv6 address
 * give the same key.
 */
#include "host/util/address_group.h"

#include <arpa/inet.h>

#include <cstring>

namespace host {

std::string address_group(std::string_view address) {
  // A zone index ("%eth0") names an interface of this machine, not the caller.
  const std::string text(address.substr(0, address.find('%')));
  in6_addr v6{};
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &v6) != 1)
    return std::string(address);
  char written[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    // The IPv4 address is the last four of the 16 bytes.
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    if (inet_ntop(AF_INET, &v4, written, sizeof written) == nullptr) return std::string(address);
    return written;
  }
  // Clearing bytes 8 to 15 keeps the first 64 bits, the /64.
  std::memset(&v6.s6_addr[8], 0, 8);
  if (inet_ntop(AF_INET6, &v6, written, sizeof written) == nullptr) return std::string(address);
  return std::string(written) + "/64";
}

}  // namespace host
