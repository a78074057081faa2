// Directory listings kept for case-insensitive name matching, used again
// only while their directory is provably unchanged.
#include "host/files/name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "text/ascii.h"

namespace host {
namespace {

// How long after a directory's last change a listing of it may be trusted
// to show every later change by a new modification time. Timestamps come
// from a clock that advances in ticks (milliseconds on Linux, whole seconds
// or two on some filesystems); two changes within one tick leave the same
// time behind. Two seconds covers the coarsest of them.
constexpr std::time_t kSettledSeconds = 2;

// Listings beyond this many are all dropped at once: the data directory has
// a handful of directories, and a module making many must not grow the
// cache without bound.
constexpr std::size_t kMaxListings = 64;

using obrix::folded;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool unchanged(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_nlink == b.st_nlink && same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// True when t lies at least the settling margin before now.
bool settled(const timespec& t, const timespec& now) {
  return t.tv_sec + kSettledSeconds < now.tv_sec ||
         (t.tv_sec + kSettledSeconds == now.tv_sec && t.tv_nsec < now.tv_nsec);
}

int stat_dir(int root_fd, const std::string& dir, struct stat& st) {
  if (dir.empty()) return ::fstat(root_fd, &st);
  return ::fstatat(root_fd, dir.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

timespec NameCache::real_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool NameCache::read_listing(int root_fd, const std::string& dir, Listing& listing) {
  const int fd = ::openat(root_fd, dir.empty() ? "." : dir.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // The snapshot is taken before the entries are read: a change made while
  // they are read shows in the times the next lookup compares.
  if (::fstat(fd, &listing.snapshot) != 0) {
    ::close(fd);
    return false;
  }
  // The entries straight from the kernel into a buffer kept for the next
  // listing: opendir's stream would look at the descriptor again, twice,
  // and take a buffer of its own each time.
  if (entries_buffer_.empty()) entries_buffer_.resize(kEntriesBuffer);
  bool complete = true;
  for (;;) {
    const ssize_t got = ::getdents64(fd, entries_buffer_.data(), entries_buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(entries_buffer_.data() + at);
      at += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      listing.entries.push_back({folded(name), std::string(name), e->d_type});
    }
  }
  ::close(fd);
  std::sort(listing.entries.begin(), listing.entries.end(), [](const Entry& a, const Entry& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  return complete;
}

NameCache::Match NameCache::find(int root_fd, const std::string& dir, std::string_view component,
                                 const struct stat* dir_stat) {
  const timespec now = now_();  // before anything of the directory is looked at
  struct stat st {};
  if (dir_stat != nullptr) {
    st = *dir_stat;
  } else if (stat_dir(root_fd, dir, st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {Match::Kind::kError, {}, 0};
  }
  if (!S_ISDIR(st.st_mode)) return {};  // a file, or a link, holds no entries
  auto it = dirs_.find(dir);
  if (it == dirs_.end() || !it->second.trusted || !unchanged(it->second.snapshot, st)) {
    Listing fresh;
    ++reads_;
    if (!read_listing(root_fd, dir, fresh)) {
      if (it != dirs_.end()) dirs_.erase(it);
      return {Match::Kind::kError, {}, 0};
    }
    fresh.trusted = settled(fresh.snapshot.st_mtim, now) && settled(fresh.snapshot.st_ctim, now);
    if (it == dirs_.end()) {
      if (dirs_.size() >= kMaxListings) dirs_.clear();
      it = dirs_.emplace(dir, std::move(fresh)).first;
    } else {
      it->second = std::move(fresh);
    }
  }
  const std::vector<Entry>& entries = it->second.entries;
  const std::string key = folded(component);
  auto at = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const Entry& e, const std::string& k) { return e.folded < k; });
  if (at == entries.end() || at->folded != key) return {};
  for (auto exact = at; exact != entries.end() && exact->folded == key; ++exact) {
    if (exact->name == component) return {Match::Kind::kFound, exact->name, exact->type};
  }
  return {Match::Kind::kFound, at->name, at->type};
}

}  // namespace host
