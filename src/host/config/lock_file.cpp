#include "host/config/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace host {
namespace {

std::string reason(int error) {
  return std::generic_category().message(error);
}

// The holder's first line, printable characters only.
std::string line_of(int fd) {
  char buffer[128];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  std::string line;
  for (ssize_t i = 0; i < n && buffer[i] != '\n'; ++i) {
    line += (buffer[i] >= 32 && buffer[i] < 127) ? buffer[i] : '?';
  }
  return line;
}

int flock_now(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace

Result<LockFile::Taken> LockFile::take(int dir_fd, const std::string& name, std::string_view line,
                                       const std::string& shown) {
  // A holder that lets go removes the name; one that made it anew since may
  // hold that one. A few tries settle it.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::openat(dir_fd, name.c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == ELOOP) return Status::error(fmt::format("{}: a symbolic link; refused", shown));
      if (errno == EISDIR)
        return Status::error(fmt::format("{}: not a regular file; refused", shown));
      return Status::error(fmt::format("{}: cannot lock: {}", shown, reason(errno)));
    }
    struct stat st {};
    const char* refused = nullptr;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return Status::error(fmt::format("{}: cannot lock: {}", shown, reason(error)));
    }
    if (!S_ISREG(st.st_mode)) refused = "not a regular file";
    // A second name of some other file: writing the line would overwrite it.
    if (st.st_nlink > 1) refused = "has other names (hard links)";
    if (refused != nullptr) {
      ::close(fd);
      return Status::error(fmt::format("{}: {}; refused", shown, refused));
    }
    if (const int error = flock_now(fd); error != 0) {
      std::string holder = line_of(fd);
      ::close(fd);
      if (error == EWOULDBLOCK) return Taken(Held{std::move(holder)});
      return Status::error(fmt::format("{}: cannot lock: {}", shown, reason(error)));
    }
    struct stat named {};
    if (::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
      ::close(fd);  // removed by the holder that let it go: try the name again
      continue;
    }
    const int own_dir = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (own_dir < 0) {
      ::close(fd);
      return Status::error(fmt::format("{}: cannot lock: {}", shown, reason(errno)));
    }
    LockFile lock(own_dir, name, fd);
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      return Status::error(fmt::format("{}: cannot write: {}", shown, reason(errno)));
    }
    return Taken(std::move(lock));
  }
  return Status::error(fmt::format("{}: cannot lock: it keeps being replaced", shown));
}

LockFile::LockFile(LockFile&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  release();
}

void LockFile::release() {
  // Removed while held: a taker that opened it meanwhile finds, once it
  // has the lock, that the name is gone, and tries again.
  if (fd_ >= 0 && dir_fd_ >= 0) ::unlinkat(dir_fd_, name_.c_str(), 0);
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (dir_fd_ >= 0) ::close(std::exchange(dir_fd_, -1));
}

}  // namespace host
