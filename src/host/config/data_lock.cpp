// The lock on a data directory's host.lock: one host at a time.
#include "host/config/data_lock.h"
#include "host/files/data_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace host {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::generic_category().message(error); }

// The holder's line, as it wrote it: "pid command".
std::string holder_of(int fd) {
  char buffer[256];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  const auto space = text.find(' ');
  if (text.empty() || space == std::string::npos) return "another process (its pid is not known)";
  std::string shown;
  for (const char c : text.substr(space + 1)) {
    shown += (c >= 32 && c < 127) ? c : '?';
  }
  return fmt::format("{} (pid {})", shown, text.substr(0, space));
}

// Takes a flock (LOCK_EX or LOCK_SH) on fd without waiting: 0, or the
// errno value.
int lock_now(int fd, int kind = LOCK_EX) {
  int result;
  do {
    result = ::flock(fd, kind | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

constexpr const char* kOneHost = "one host at a time may use a data directory";
constexpr const char* kDoorsOnly = "door processes share a data directory only with each other";

// The holder's line from host.lock as found (not followed through a link,
// and not waited on); "" when it cannot be had.
int open_for_holder(int dir_fd) {
  const int fd = ::openat(dir_fd, kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string in_use(const fs::path& data_dir, int dir_fd, bool shared) {
  const int fd = open_for_holder(dir_fd);
  std::string holder = holder_of(fd);
  if (fd >= 0) ::close(fd);
  return fmt::format("{} is in use by {}; {}", data_dir.string(), holder,
                     shared ? kDoorsOnly : kOneHost);
}

}  // namespace

// The lock is held on the data directory itself, which deleting or
// replacing host.lock cannot release, and on host.lock too, as hosts that
// knew only that one hold it. host.lock is never followed through a link
// nor emptied before the lock is held.
Result<DataLock> DataLock::acquire(const fs::path& data_dir, const std::string& command,
                                   bool create) {
  return take(data_dir, command, create, false, nullptr);
}

// A door that finds the directory free takes it exclusively first, so that
// it knows it is alone and may write its line into host.lock, then holds
// it shared. One that finds other doors there leaves their line as it is.
Result<DataLock> DataLock::acquire_shared(const fs::path& data_dir, const std::string& command,
                                          bool& alone) {
  return take(data_dir, command, false, true, &alone);
}

Result<DataLock> DataLock::take(const fs::path& data_dir, const std::string& command, bool create,
                                bool shared, bool* alone) {
  std::error_code ec;
  if (create) fs::create_directories(data_dir, ec);
  if (!fs::is_directory(data_dir, ec)) {
    return Status::error(
        fmt::format("{}: {}", data_dir.string(),
                    fs::exists(data_dir, ec) ? "not a directory" : "no such data directory"));
  }
  const std::string lock_name = data_path(data_dir, kLockFile).string();
  const int dir_fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0)
    return Status::error(fmt::format("{}: cannot lock: {}", data_dir.string(), reason(errno)));
  int error = lock_now(dir_fd);
  const bool first = error == 0;
  if (shared && error == EWOULDBLOCK) error = lock_now(dir_fd, LOCK_SH);
  if (error != 0) {
    std::string message =
        error == EWOULDBLOCK ? in_use(data_dir, dir_fd, shared)
                             : fmt::format("{}: cannot lock: {}", data_dir.string(), reason(error));
    ::close(dir_fd);
    return Status::error(message);
  }
  if (alone != nullptr) *alone = first;
  DataLock lock(-1, dir_fd);  // from here on the destructor closes what is open
  lock.fd_ =
      ::openat(dir_fd, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (lock.fd_ < 0) {
    if (errno == ELOOP)
      return Status::error(fmt::format("{}: a symbolic link; refused", lock_name));
    if (errno == EISDIR)
      return Status::error(fmt::format("{}: not a regular file; refused", lock_name));
    return Status::error(fmt::format("{}: cannot lock: {}", lock_name, reason(errno)));
  }
  struct stat st {};
  if (::fstat(lock.fd_, &st) != 0)
    return Status::error(fmt::format("{}: cannot lock: {}", lock_name, reason(errno)));
  if (!S_ISREG(st.st_mode))
    return Status::error(fmt::format("{}: not a regular file; refused", lock_name));
  // A second name of some other file: writing the pid would overwrite it.
  if (st.st_nlink > 1)
    return Status::error(fmt::format("{}: has other names (hard links); refused", lock_name));
  if (const int error = lock_now(lock.fd_, first ? LOCK_EX : LOCK_SH); error != 0) {
    return Status::error(error == EWOULDBLOCK
                             ? in_use(data_dir, dir_fd, shared)
                             : fmt::format("{}: cannot lock: {}", lock_name, reason(error)));
  }
  if (first) {
    const std::string line = fmt::format("{} {}\n", ::getpid(), command);
    if (::ftruncate(lock.fd_, 0) != 0 ||
        ::pwrite(lock.fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      return Status::error(fmt::format("{}: cannot write: {}", lock_name, reason(errno)));
    }
  }
  if (shared && first) {
    // From exclusive to shared: an exclusive taker that comes in between
    // (the change is not atomic) wins, and this door is refused.
    for (const int fd : {lock.fd_, lock.dir_fd_}) {
      if (const int error = lock_now(fd, LOCK_SH); error != 0) {
        return Status::error(error == EWOULDBLOCK
                                 ? in_use(data_dir, lock.dir_fd_, shared)
                                 : fmt::format("{}: cannot lock: {}", lock_name, reason(error)));
      }
    }
  }
  return lock;
}

DataLock::DataLock(DataLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), dir_fd_(std::exchange(other.dir_fd_, -1)) {}

DataLock& DataLock::operator=(DataLock&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    dir_fd_ = std::exchange(other.dir_fd_, -1);
  }
  return *this;
}

DataLock::~DataLock() {
  close();
}

void DataLock::close() {
  // Closing releases the locks.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (dir_fd_ >= 0) ::close(std::exchange(dir_fd_, -1));
}

}  // namespace host
