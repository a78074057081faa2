/*
 * Builds lock-file names and data-directory paths as plain values, without touching the disk.
 */
#include "host/files/data_files.h"

#include <fmt/format.h>

#include "text/ascii.h"

namespace host {

std::string node_lock_name(int node) {
  return fmt::format("node{}.lock", node);
}

std::string caller_lock_name(std::string_view userid) {
  std::string name = "caller-";
  for (const char c : userid) {
    // The cast keeps bytes above 0x7f from formatting as negative where char is signed; "Al" gives
    // caller-616c.lock.
    name += fmt::format("{:02x}", static_cast<unsigned char>(obrix::ascii_lower(c)));
  }
  return name + ".lock";
}

std::filesystem::path data_path(const std::filesystem::path& data_dir, std::string_view name) {
  // An absolute name would replace data_dir here, so names must be relative.
  return data_dir / name;
}

}  // namespace host
