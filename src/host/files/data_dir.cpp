// Module files opened and deleted relative to a kept descriptor of the data
// directory, the exact name first and the name cache only when it misses.
#include "host/files/data_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/files/file_names.h"

namespace host {
namespace {

constexpr int kCommonFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Inside the directory, through no symbolic link (those take the mapped
// path with its own checks), and never through /proc's magic links.
constexpr std::uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

int openat2_beneath(int dir_fd, const char* relative, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | kCommonFlags);
  how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
  how.resolve = kBeneath;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir_fd, relative, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// Errors after which the mapped path is asked instead: a symbolic link on
// the way (it may well stay inside), or a kernel or sandbox that refuses
// the resolve flags.
bool try_mapped_after(int error) {
  return error == ELOOP || error == EXDEV || error == ENOSYS || error == EPERM || error == EINVAL ||
         error == EAGAIN;
}

}  // namespace

DataDir::DataDir(std::filesystem::path root, NameCache::Covered covered)
    : root_(std::move(root)), covered_(covered), cache_(NameCache::real_time, covered) {
  cache_.set_observer(&notices_);
  exact_.reserve(128);
  resolved_.reserve(128);
  dir_.reserve(128);
}

DataDir::~DataDir() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

int DataDir::root_fd() {
  if (root_fd_ >= 0) return root_fd_;
  root_fd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ >= 0) {
    // One look at whether the kernel (and any sandbox around the host)
    // lets openat2 resolve beneath a directory; without it every name
    // takes the mapped path, as costly as it is careful.
    const int probe = openat2_beneath(root_fd_, ".", O_RDONLY | O_DIRECTORY);
    beneath_available_ = probe >= 0;
    if (probe >= 0) ::close(probe);
    struct statfs filesystem {};
    root_covered_ = ::fstatfs(root_fd_, &filesystem) == 0 &&
                    covered_(static_cast<unsigned long>(filesystem.f_type));
  }
  return root_fd_;
}

void DataDir::begin_use(bool in_call) {
  if (in_call && notices_read_) return;
  notices_read_ = in_call;
  own_entries_changed_ = false;
  cache_.refresh();
}

void DataDir::see_own_changes() {
  if (!own_entries_changed_) return;
  own_entries_changed_ = false;
  cache_.refresh();
}

int DataDir::open_kept(std::string_view name, int flags) {
  last_name_ = {};
  if (!split(name)) return -1;
  const int fd = kept_.take(exact_, flags, resolved_);
  if (fd < 0) return -1;
  if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    kept_.drop(fd);
    errno = error;
    return -1;
  }
  last_name_ = resolved_;
  return fd;
}

bool DataDir::lend_last(int flags, int fd) {
  if (last_name_.empty() || !root_covered_ || root_fd_ < 0) return false;
  // Every directory on the way is watched, or nothing tells of a rename
  // of one; one that is not yet is listed and watched now, and the next
  // open's descriptor is kept (this one was opened before the watch).
  const std::string name(last_name_);
  bool watched = true;
  for (std::size_t slash = 0; slash != std::string::npos; slash = name.find('/', slash + 1)) {
    dir_.assign(name, 0, slash);
    if (!cache_.notified(dir_)) {
      cache_.watch_path(root_fd_, dir_);
      watched = false;
    }
  }
  return watched && kept_.lend(exact_, name, flags, fd, created_);
}

void DataDir::Notices::entry_changed(const std::string& dir, const ChangeNotices::Notice& notice) {
  dir_.kept_.entry_changed(dir, notice);
  dir_.reads_.entry_changed(dir, notice.name);
}

void DataDir::Notices::all_changed() {
  dir_.kept_.all_changed();
  dir_.reads_.all_changed();
  dir_.writable_.clear();
}

bool DataDir::watched_path(std::string_view resolved) const {
  if (resolved.empty() || !root_covered_) return false;
  std::string dir;
  for (std::size_t slash = 0; slash != std::string_view::npos;
       slash = resolved.find('/', slash + 1)) {
    dir.assign(resolved, 0, slash);
    if (!cache_.notified(dir)) return false;
  }
  return true;
}

bool DataDir::may_make_in_memory(std::string_view name, std::string& exact) {
  if (!split(name) || root_fd() < 0 || !beneath_available_ || !root_covered_) return false;
  // This process's own changes so far in the key too.
  see_own_changes();
  const std::size_t slash = exact_.rfind('/');
  dir_.assign(exact_, 0, slash == std::string::npos ? 0 : slash);
  const std::string_view component =
      std::string_view(exact_).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!watched_path(exact_) || !cache_.notified_lacks(dir_, component)) return false;
  // Only where the file could have been made: an open that would fail
  // (a directory this process may not write) fails as it always has.
  if (std::find(writable_.begin(), writable_.end(), dir_) == writable_.end()) {
    if (::faccessat(root_fd_, dir_.empty() ? "." : dir_.c_str(), W_OK, AT_EACCESS) != 0)
      return false;
    writable_.push_back(dir_);
  }
  exact.assign(exact_);
  return true;
}

int DataDir::open_resolved(const std::string& resolved, int flags) {
  if (root_fd() < 0) return -1;
  if ((flags & O_CREAT) != 0) own_entries_changed_ = true;
  return open_beneath(resolved, flags);
}

bool DataDir::close_kept() {
  if (kept_.kept() == 0) return false;
  kept_.close_kept();
  return true;
}

bool DataDir::reopen_if_gone() {
  root_known_ = false;
  if (root_fd_ < 0 || ::fstat(root_fd_, &root_stat_) != 0) return false;
  if (root_stat_.st_nlink != 0) {
    // Still there: the look just taken serves the name cache's lookup
    // that follows, so the directory is not looked at twice in a row.
    root_known_ = true;
    return false;
  }
  ::close(root_fd_);
  root_fd_ = -1;
  cache_.clear();
  return root_fd() >= 0;
}

bool DataDir::split(std::string_view name) { return join_components(name, exact_); }

bool DataDir::exact_name(std::string_view name, std::string& out) const {
  return join_components(name, out);
}

DataDir::Resolved DataDir::resolve() {
  resolved_.clear();
  const Resolved result = resolve_components();
  root_known_ = false;  // a look is good for the lookup right after it only
  return result;
}

DataDir::Resolved DataDir::resolve_components() {
  bool exists = true;  // the path so far names something that exists
  std::size_t start = 0;
  while (true) {
    const std::size_t end = exact_.find('/', start);
    const std::string_view part =
        std::string_view(exact_).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (exists) {
      dir_ = resolved_;
      if (!dir_.empty()) dir_.pop_back();  // the '/' after the directory
      // The root as reopen_if_gone saw it a moment ago, if it just looked.
      const struct stat* known = dir_.empty() && root_known_ ? &root_stat_ : nullptr;
      const NameCache::Match m = cache_.find(root_fd_, dir_, part, known);
      if (m.kind == NameCache::Match::Kind::kError) return Resolved::kError;
      if (m.kind == NameCache::Match::Kind::kFound) {
        if (m.type == DT_LNK || m.type == DT_UNKNOWN) return Resolved::kLink;
        resolved_.append(m.name);
      } else {
        exists = false;
        resolved_.append(part);
      }
    } else {
      resolved_.append(part);
    }
    if (end == std::string::npos) break;
    resolved_.push_back('/');
    start = end + 1;
  }
  return exists ? Resolved::kFound : Resolved::kMissing;
}

int DataDir::open_mapped(std::string_view name, int flags, bool& through_links) {
  through_links = true;
  if ((flags & O_CREAT) != 0) own_entries_changed_ = true;
  const auto path = map_file_name(root_, name);
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path->c_str(), flags | kCommonFlags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int DataDir::open_beneath(const std::string& relative, int flags) {
  return openat2_beneath(root_fd_, relative.c_str(), flags);
}

int DataDir::open(std::string_view name, int flags, bool& through_links) {
  through_links = false;
  last_name_ = {};
  created_ = false;
  if (!split(name)) {
    errno = ENOENT;
    return -1;
  }
  if (root_fd() < 0 || !beneath_available_) return open_mapped(name, flags, through_links);
  // The exact name first, never created here: a case variant that exists
  // is the file a creating mode must open.
  int fd;
  for (bool again = true;; again = false) {
    fd = open_beneath(exact_, flags & ~O_CREAT);
    if (fd >= 0) {
      last_name_ = exact_;
      return fd;
    }
    if (errno != ENOENT)
      return try_mapped_after(errno) ? open_mapped(name, flags, through_links) : -1;
    if (!again || !reopen_if_gone()) break;
    if (root_fd() < 0) return open_mapped(name, flags, through_links);
  }
  const Resolved resolved = resolve();
  switch (resolved) {
    case Resolved::kError:
    case Resolved::kLink:
      return open_mapped(name, flags, through_links);
    case Resolved::kMissing:
      if ((flags & O_CREAT) == 0) {
        errno = ENOENT;  // missing: nothing is created
        return -1;
      }
      break;
    case Resolved::kFound:
      break;
  }
  const bool creating = resolved == Resolved::kMissing;
  if ((flags & O_CREAT) != 0) own_entries_changed_ = true;
  fd = open_beneath(resolved_, flags);
  if (fd < 0 && try_mapped_after(errno)) return open_mapped(name, flags, through_links);
  if (fd >= 0) {
    last_name_ = resolved_;
    created_ = creating;
  }
  return fd;
}

int DataDir::unlink(std::string_view name) {
  const int result = unlink_name(name);
  if (result == 0) {
    own_entries_changed_ = true;
    // Its kept descriptors close; one deleted by the mapped path, whose
    // links may lead to any file, may have been any of them.
    if (!last_name_.empty()) {
      kept_.deleting(last_name_);
    } else {
      kept_.all_changed();
    }
  }
  return result;
}

int DataDir::unlink_name(std::string_view name) {
  last_name_ = {};
  if (!split(name)) {
    errno = ENOENT;
    return -1;
  }
  if (root_fd() >= 0 && beneath_available_) {
    // A name a descriptor is kept for (or a handle holds) by exactly that
    // spelling is a file beneath the directory through no link, as the
    // notices tell: it is deleted without a look.
    if (kept_.known_file(exact_)) {
      last_name_ = exact_;
      return ::unlinkat(root_fd_, exact_.c_str(), 0);
    }
    // A name nothing answers to in a listing the notices keep true (read
    // now: this process's own changes too) is not there to delete, in
    // any case and by any path.
    if (root_covered_ && watched_path(exact_)) {
      see_own_changes();
      const std::size_t slash = exact_.rfind('/');
      dir_.assign(exact_, 0, slash == std::string::npos ? 0 : slash);
      const std::string_view component =
          std::string_view(exact_).substr(slash == std::string::npos ? 0 : slash + 1);
      if (watched_path(exact_) && cache_.notified_lacks(dir_, component)) {
        errno = ENOENT;
        return -1;
      }
    }
    // A name of one component that exists in exactly the case given is
    // the entry an exact match makes resolve() choose: it is deleted
    // without a listing. Only a symbolic link is left to the mapped path,
    // which refuses one that leads outside; with more components a link
    // on the way could lead anywhere, so those are resolved.
    if (exact_.find('/') == std::string::npos) {
      struct stat st {};
      if (::fstatat(root_fd_, exact_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(st.st_mode)) {
          last_name_ = exact_;
          return ::unlinkat(root_fd_, exact_.c_str(), 0);
        }
      } else if (errno != ENOENT) {
        return -1;
      }
    }
    reopen_if_gone();
  }
  if (root_fd() >= 0 && beneath_available_) {
    switch (resolve()) {
      case Resolved::kFound:
        last_name_ = resolved_;
        return ::unlinkat(root_fd_, resolved_.c_str(), 0);
      case Resolved::kMissing:
        errno = ENOENT;
        return -1;
      case Resolved::kLink:
      case Resolved::kError:
        break;
    }
  }
  const auto path = map_file_name(root_, name);
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  return ::unlink(path->c_str());
}

}  // namespace host
