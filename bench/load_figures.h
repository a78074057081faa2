// What the loopback load clients (telnet and web, SSH) print alike: latency
// percentiles and the server's CPU seconds over the load window.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace bench {

inline double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[i];
}

// CPU seconds a process has used, all its threads together (from each
// thread's schedstat, in nanoseconds); nothing when it cannot be read.
inline std::optional<double> cpu_seconds(int pid) {
  const std::string tasks = fmt::format("/proc/{}/task", pid);
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return std::nullopt;
  double total = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (in >> ns) total += static_cast<double>(ns) / 1e9;
  }
  ::closedir(dir);
  return total;
}

}  // namespace bench
