// A lock file that one process at a time holds: opened beneath a directory
// and never through a symbolic link, locked (flock) without waiting, the
// holder's line written into it, and removed while still held when it is
// let go, so that lock files do not pile up for callers long gone. A taker
// that finds the name removed or made anew after it locked tries again, so
// two processes never both hold a name. The lock goes with the process,
// however it ends; a crash leaves the file, which the next taker reuses.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "host/util/result.h"

namespace host {

class LockFile {
 public:
  // Another process holds the file; its line as that process wrote it.
  struct Held {
    std::string line;
  };

  // The lock, or Held when another process has it.
  using Taken = std::variant<LockFile, Held>;

  // Takes `name` beneath the directory dir_fd (the descriptor is not kept:
  // a duplicate is) and writes `line` into it. An error (naming `shown`, the
  // file as the operator knows it) when it cannot be taken at all.
  static Result<Taken> take(int dir_fd, const std::string& name, std::string_view line,
                            const std::string& shown);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

 private:
  LockFile(int dir_fd, std::string name, int fd)
      : dir_fd_(dir_fd), name_(std::move(name)), fd_(fd) {}
  void release();
  int dir_fd_ = -1;
  std::string name_;
  int fd_ = -1;
};

}  // namespace host
