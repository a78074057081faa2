// The console's form of a user-id someone tried.
#include "host/util/userid.h"

#include <fmt/format.h>

namespace host {

std::string shown_userid(std::string_view tried) {
  constexpr std::size_t kShown = 30;  // the longest user-id
  std::string shown = "\"";
  for (const char c : tried.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\')
      shown += fmt::format("\\x{:02x}", byte);
    else
      shown += c;
  }
  shown += '"';
  if (tried.size() > kShown) shown += "...";
  return shown;
}

}  // namespace host
