/*
 * Cuts one read's keys in place; a kept Enter makes the result backlog + 1 bytes.
 */
#include "net/backlog.h"

namespace net {

bool cut_to_backlog(std::string& keys, std::size_t backlog) {
  if (keys.size() <= backlog) return false;
  const bool enter = keys.find('\r', backlog) != std::string::npos;
  keys.resize(backlog);
  if (enter) keys.push_back('\r');
  return true;
}

}  // namespace net
