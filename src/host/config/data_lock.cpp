// The lock on a data directory's host.lock: one host at a time.
#include "host/config/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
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

int open_lock_file(const fs::path& data_dir, int flags) {
  return ::open((data_dir / kLockFile).c_str(), flags | O_CLOEXEC, 0644);
}

}  // namespace

std::variant<DataLock, std::string> DataLock::acquire(const fs::path& data_dir,
                                                      const std::string& command, bool create) {
  std::error_code ec;
  if (create) fs::create_directories(data_dir, ec);
  if (!fs::is_directory(data_dir, ec)) {
    return fmt::format("{}: {}", data_dir.string(),
                       fs::exists(data_dir, ec) ? "not a directory" : "no such data directory");
  }
  const int fd = open_lock_file(data_dir, O_RDWR | O_CREAT);
  if (fd < 0) return fmt::format("{}: cannot lock: {}", (data_dir / kLockFile).string(), reason(errno));
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    std::string message =
        error == EWOULDBLOCK
            ? fmt::format("{} is in use by {}; one host at a time may use a data directory",
                          data_dir.string(), holder_of(fd))
            : fmt::format("{}: cannot lock: {}", (data_dir / kLockFile).string(), reason(error));
    ::close(fd);
    return message;
  }
  const std::string line = fmt::format("{} {}\n", ::getpid(), command);
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    const std::string message =
        fmt::format("{}: cannot write: {}", (data_dir / kLockFile).string(), reason(errno));
    ::close(fd);
    return message;
  }
  return DataLock(fd);
}

DataLock::DataLock(DataLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataLock& DataLock::operator=(DataLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataLock::~DataLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace host
