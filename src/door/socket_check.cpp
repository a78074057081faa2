/*
 * Asks fstat what a descriptor refers to and turns each failure into a message naming the
 * descriptor.
 */
#include "door/socket_check.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace door {
namespace {

// Called only after S_ISSOCK has failed, so the last answer holds for whatever remains, such as a
// block device.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a terminal or device";
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a directory";
  return "not a socket";
}

}  // namespace

host::Status check_socket(int fd) {
  // Caught ahead of fstat, which would fail with EBADF and report -1 as merely not open.
  if (fd < 0) return host::Status::error(fmt::format("descriptor {} names no socket", fd));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (errno == EBADF) return host::Status::error(fmt::format("descriptor {} is not open", fd));
    return host::Status::error(fmt::format("descriptor {}: {}", fd, std::strerror(errno)));
  }
  if (!S_ISSOCK(st.st_mode))
    return host::Status::error(
        fmt::format("descriptor {} is not a socket ({})", fd, kind_of(st.st_mode)));
  return host::Status::success();
}

}  // namespace door
