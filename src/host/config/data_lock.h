// One host per data directory. `serve`, `play` and the tools that write
// into a data directory hold an exclusive lock (flock) on its file
// `host.lock`, which names the holder's pid and command, and on the
// directory itself, so that deleting host.lock lets no second holder in.
// Door processes, one per caller, hold the same two locks shared: any
// number of doors at once, but never beside an exclusive holder.
// host.lock is never followed through a symbolic link. The lock goes
// with the process, however it ends, so a crash leaves no stale lock; the
// file itself stays and is harmless.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "host/util/result.h"

namespace host {

class DataLock {
 public:
  // Takes the lock of data_dir for `command` (e.g. "obrix-host serve").
  // A data directory that does not exist is created only when `create`;
  // otherwise that is an error. When another process holds the lock the
  // error names it: "... is in use by obrix-host serve (pid 1234)".
  static Result<DataLock> acquire(const std::filesystem::path& data_dir, const std::string& command,
                                  bool create);

  // Takes the lock of an existing data_dir shared with other door
  // processes. `alone` tells whether no other process held it at that
  // moment (the lock was had exclusively first, then shared). An exclusive
  // holder is named in the error as acquire() names it.
  static Result<DataLock> acquire_shared(const std::filesystem::path& data_dir,
                                         const std::string& command, bool& alone);

  DataLock(DataLock&& other) noexcept;
  DataLock& operator=(DataLock&& other) noexcept;
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;
  ~DataLock();

 private:
  DataLock(int fd, int dir_fd) : fd_(fd), dir_fd_(dir_fd) {}
  static Result<DataLock> take(const std::filesystem::path& data_dir, const std::string& command,
                               bool create, bool shared, bool* alone);
  void close();
  int fd_ = -1;      // host.lock
  int dir_fd_ = -1;  // the data directory, locked too: deleting host.lock cannot release it
};

}  // namespace host
