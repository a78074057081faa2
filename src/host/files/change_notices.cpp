// Directory change notices through one inotify descriptor, read without
// blocking.
#include "host/files/change_notices.h"

#include <limits.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace host {
namespace {

// A directory's entries and its own fate, and its files' writes and
// attributes (a truncation is a write; a change of mode, owner or link
// count an attribute); IN_EXCL_UNLINK keeps a file deleted while open from
// speaking for the directory, and IN_ONLYDIR refuses anything but a
// directory.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr std::size_t kLargestNotice = sizeof(inotify_event) + NAME_MAX + 1;

}  // namespace

ChangeNotices::~ChangeNotices() {
  if (fd_ >= 0) ::close(fd_);
}

bool ChangeNotices::covers(unsigned long filesystem_type) {
  switch (filesystem_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

int ChangeNotices::watch(int dir_fd) {
  if (fd_ < 0) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return -1;
  }
  // The descriptor's own entry in /proc leads to the very directory it
  // holds open, whatever its path has become.
  const std::string self = "/proc/self/fd/" + std::to_string(dir_fd);
  const int watch = ::inotify_add_watch(fd_, self.c_str(), kWatchMask);
  return watch >= 0 ? watch : -1;
}

void ChangeNotices::unwatch(int watch) {
  if (fd_ >= 0 && watch >= 0) ::inotify_rm_watch(fd_, watch);
}

void ChangeNotices::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lost_ = false;
  at_ = got_ = 0;
}

bool ChangeNotices::fill() {
  at_ = got_ = 0;
  if (fd_ < 0) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buffer_, kBuffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    lost_ = errno != EAGAIN;  // EAGAIN: nothing queued
    return false;
  }
  if (got == 0) {
    lost_ = true;
    return false;
  }
  got_ = static_cast<std::size_t>(got);
  return got_ + kLargestNotice > kBuffer;
}

bool ChangeNotices::take(Notice& out) {
  if (lost_) {
    lost_ = false;
    at_ = got_;
    out = {Notice::Kind::kLost, -1, {}};
    return true;
  }
  if (at_ >= got_) return false;
  inotify_event event;
  if (got_ - at_ < sizeof event) {
    at_ = got_;
    out = {Notice::Kind::kLost, -1, {}};
    return true;
  }
  std::memcpy(&event, buffer_ + at_, sizeof event);
  const char* name = buffer_ + at_ + sizeof event;
  if (event.len > got_ - at_ - sizeof event) {
    at_ = got_;
    out = {Notice::Kind::kLost, -1, {}};
    return true;
  }
  at_ += sizeof event + event.len;
  if ((event.mask & IN_Q_OVERFLOW) != 0 || event.wd < 0) {
    out = {Notice::Kind::kLost, -1, {}};
    return true;
  }
  const std::string_view entry(name, ::strnlen(name, event.len));
  const bool file = (event.mask & IN_ISDIR) == 0 && !entry.empty();
  if (file && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
    out = {Notice::Kind::kAdded, event.wd, entry};
  } else if (file && (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    out = {Notice::Kind::kRemoved, event.wd, entry};
  } else if (file && (event.mask & IN_ATTRIB) != 0) {
    out = {Notice::Kind::kAttributes, event.wd, entry};
  } else if (file && (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0) {
    out = {Notice::Kind::kWritten, event.wd, entry};
  } else if ((event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0) {
    out = {Notice::Kind::kWritten, event.wd, {}};  // of a directory: nothing of its entries
  } else {
    out = {Notice::Kind::kChanged, event.wd, {}};
  }
  return true;
}

}  // namespace host
