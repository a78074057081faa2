// One atomic write: temporary file, fsync, rename or link, fsync of the
// directory.
#include "host/util/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "host/util/write_all.h"

namespace host {
namespace {

// Tries a few names, so that a temporary file left by an earlier process
// with the same pid is passed over, never written into.
constexpr int kTemporaryTries = 16;

std::atomic<unsigned> g_temporary_count{0};

int open_temporary(const std::filesystem::path& path, mode_t mode, std::string& temporary) {
  for (int i = 0; i < kTemporaryTries; ++i) {
    temporary = path.string() + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(g_temporary_count++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void sync_directory(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  const int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool is_replace_temporary(std::string_view name, std::string_view target) {
  // TARGET.new-PID-COUNT, as open_temporary names it.
  const std::string prefix = std::string(target) + ".new-";
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = name.substr(prefix.size());
  const auto dash = rest.find('-');
  return dash != std::string_view::npos && all_digits(rest.substr(0, dash)) && all_digits(rest.substr(dash + 1));
}

int replace_file(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 Existing existing, struct stat* written, Owner owner) {
  // The owner of the file replaced, when it is to be kept: a regular file
  // of another user than root's, the name not a link.
  struct stat old {};
  const bool give = owner == Owner::kKeep && ::geteuid() == 0 && ::lstat(path.c_str(), &old) == 0 &&
                    S_ISREG(old.st_mode) && (old.st_uid != 0 || old.st_gid != 0);
  std::string temporary;
  const int fd = open_temporary(path, mode, temporary);
  if (fd < 0) return errno;
  int error = 0;
  // Given away before the mode is set, which a change of owner may clear
  // bits of.
  if (give && ::fchown(fd, old.st_uid, old.st_gid) != 0) error = errno;
  if (error == 0 && (mode & 077) == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0) error = write_all(fd, data.data(), data.size());
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0 && written != nullptr && ::fstat(fd, written) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    if (existing == Existing::kReplace) {
      if (::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    } else if (::link(temporary.c_str(), path.c_str()) != 0 &&
               (errno != EEXIST || existing == Existing::kRefuse)) {
      // link() never replaces: a file that appeared meanwhile stays.
      error = errno;
    }
  }
  if (error != 0 || existing != Existing::kReplace) ::unlink(temporary.c_str());
  if (error != 0) return error;
  sync_directory(path);
  return 0;
}

}  // namespace host
