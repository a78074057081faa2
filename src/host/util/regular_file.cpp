/*
 * Opens a path without waiting, then asks the open descriptor what it is, and reads it to the end
 * in blocks under a size limit. The outcome travels in one result struct, which the opening step
 * fills and a failed read overwrites.
 */
#include "host/util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a file";
}

}  // namespace

int open_regular_file(const std::filesystem::path& path, RegularFileRead& result) {
  result = {};
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result.missing = errno == ENOENT;
    result.reason = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // Asks about the descriptor, not the path, so the answer is about the very file that will be
  // read, even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0) {
    result.reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    result.reason = std::string("not a regular file (") + kind_of(st.st_mode) + ")";
    ::close(fd);
    return -1;
  }
  result.ok = true;
  return fd;
}

RegularFileRead read_regular_file(const std::filesystem::path& path, std::string& contents,
                                  std::size_t limit) {
  contents.clear();
  RegularFileRead result;
  const int fd = open_regular_file(path, result);
  if (fd < 0) return result;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = {false, false, std::strerror(errno)};
      break;
    }
    if (n == 0) break;
    // Tested before the block is added, so contents never grows past the limit; a file of exactly
    // `limit` bytes is accepted.
    if (contents.size() + static_cast<std::size_t>(n) > limit) {
      result = {false, false, "too large"};
      break;
    }
    contents.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Blocks read before a failure are dropped, so a caller never sees part of a file.
  if (!result.ok) contents.clear();
  return result;
}

}  // namespace host
