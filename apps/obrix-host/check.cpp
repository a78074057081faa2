#include "check.h"

#include <cstdio>
#include <string>

#include "check/data_check.h"

namespace obrix {
namespace {

// A line from a file may hold any byte; the operator's terminal sees none
// of the control characters.
std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int check(const std::filesystem::path& data_dir) {
  const auto problems = ::check::check_data_dir(data_dir);
  for (const std::string& problem : problems) std::printf("%s\n", printable(problem).c_str());
  std::fflush(stdout);
  if (problems.empty()) {
    std::fprintf(stderr, "obrix-host: %s: no problems found\n", data_dir.c_str());
    return 0;
  }
  std::fprintf(stderr, "obrix-host: %s: %zu problem%s\n", data_dir.c_str(), problems.size(),
               problems.size() == 1 ? "" : "s");
  return 1;
}

}  // namespace obrix
