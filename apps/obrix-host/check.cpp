/*
 * Turns the list from check_data_dir into printable lines, a count on standard error and the exit
 * status.
 */
#include "check.h"

#include <cstdio>
#include <string>

#include "check/data_check.h"
#include "host/util/console.h"

namespace obrix {

int check(const std::filesystem::path& data_dir) {
  const auto problems = ::check::check_data_dir(data_dir);
  for (const std::string& problem : problems) std::printf("%s\n", host::printable(problem).c_str());
  // Flushed first so that the problems come before the summary when both streams share one
  // destination.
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
