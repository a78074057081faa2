// Directory listings kept for case-insensitive name matching, used again
// only while their directory is provably unchanged, or kept true by the
// kernel's notices of its changes.
#include "host/files/name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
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

// Listings beyond this many are all dropped at once, with their watches:
// the data directory has a handful of directories, and a module making many
// must not grow the cache (or hold the kernel's watches) without bound.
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

bool same_directory(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

bool entry_before(const std::string& folded_a, const std::string& name_a,
                  const std::string& folded_b, std::string_view name_b) {
  return folded_a != folded_b ? folded_a < folded_b : name_a < name_b;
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
  // The watch, where notices tell every change, before the entries too: a
  // change made while they are read is then queued for the next lookup.
  struct statfs filesystem {};
  if (::fstatfs(fd, &filesystem) == 0 && covered_(static_cast<unsigned long>(filesystem.f_type))) {
    listing.watch = notices_.watch(fd);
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
    return entry_before(a.folded, a.name, b.folded, b.name);
  });
  return complete;
}

// A listing read after its watch was made may already show changes whose
// notices are still queued, and notices of the same directory queued before
// (another listing of it by another path shares the watch) may be applied
// to it too. Either way it ends true: for each name, the last change made
// since the watch began decides whether the name is there (made or moved
// in: it is; deleted or moved out: it is not), and every such change is in
// the queue, in order. A name with no change since then is as the listing
// read it. So applying, in order, every notice the listing's watch has
// queued leaves each name as its last change left it.
void NameCache::apply_notices() {
  using Kind = ChangeNotices::Notice::Kind;
  bool drop = false;
  notices_.read([&](const ChangeNotices::Notice& notice) {
    if (drop) return;
    if (notice.kind == Kind::kLost) {
      drop = true;
      return;
    }
    for (auto& [dir, listing] : dirs_) {
      if (listing.watch != notice.watch) continue;
      if (observer_ != nullptr && !notice.name.empty()) observer_->entry_changed(dir, notice);
      // A write or a change of attributes leaves the entry what it was: no
      // need to find it.
      if (notice.kind == Kind::kWritten || notice.kind == Kind::kAttributes) continue;
      std::vector<Entry>& entries = listing.entries;
      const std::string key = folded(notice.name);
      const auto at = std::lower_bound(entries.begin(), entries.end(), notice.name,
                                       [&key](const Entry& e, std::string_view name) {
                                         return entry_before(e.folded, e.name, key, name);
                                       });
      const bool present = at != entries.end() && at->name == notice.name;
      switch (notice.kind) {
        case Kind::kAdded:
          // A name moved over an existing one may have brought another
          // type of file with it.
          if (present) {
            at->type = kTypeToLearn;
          } else {
            entries.insert(at, {key, std::string(notice.name), kTypeToLearn});
          }
          break;
        case Kind::kRemoved:
          if (present) entries.erase(at);
          break;
        case Kind::kWritten:
        case Kind::kAttributes:
          break;  // passed over above
        default:
          // A directory made, deleted or moved, or a watched one gone:
          // listings below it, by their paths, may no longer be what those
          // paths hold. All are dropped, to be listed again.
          drop = true;
          return;
      }
    }
  });
  if (drop) clear();
}

void NameCache::release_watch(const Listing& listing) {
  if (listing.watch < 0) return;
  for (const auto& [dir, other] : dirs_) {
    if (&other != &listing && other.watch == listing.watch) return;
  }
  // What it still has queued is for no listing now and is passed over; a
  // later watch of the same directory gets a number of its own.
  notices_.unwatch(listing.watch);
}

void NameCache::clear() {
  dirs_.clear();
  notices_.reset();
  if (observer_ != nullptr) observer_->all_changed();
}

void NameCache::refresh() {
  apply_notices();
}

bool NameCache::watch_path(int root_fd, const std::string& dir) {
  if (notified(dir)) return true;
  find(root_fd, dir, {});
  return notified(dir);
}

bool NameCache::notified(const std::string& dir) const {
  const auto it = dirs_.find(dir);
  return it != dirs_.end() && it->second.watch >= 0;
}

bool NameCache::notified_lacks(const std::string& dir, std::string_view component) const {
  const auto it = dirs_.find(dir);
  if (it == dirs_.end() || it->second.watch < 0) return false;
  const std::vector<Entry>& entries = it->second.entries;
  const std::string key = folded(component);
  const auto at =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const Entry& e, const std::string& k) { return e.folded < k; });
  return at == entries.end() || at->folded != key;
}

unsigned char NameCache::learn_type(int root_fd, const std::string& dir, Entry& entry) {
  const std::string path = dir.empty() ? entry.name : dir + "/" + entry.name;
  struct stat st {};
  // Gone meanwhile (its notice is queued): the type is not known, and the
  // caller takes the careful way.
  if (::fstatat(root_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  entry.type = static_cast<unsigned char>(IFTODT(st.st_mode));
  return entry.type;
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
  // The notices after that look: a removal of the directory made before it
  // is read now.
  apply_notices();
  auto it = dirs_.find(dir);
  if (it != dirs_.end()) {
    const Listing& held = it->second;
    // A watched listing holds while its path leads to the directory
    // watched; its times are not compared, they change with every entry.
    const bool holds = held.watch >= 0 ? same_directory(held.snapshot, st)
                                       : held.trusted && unchanged(held.snapshot, st);
    if (!holds) {
      release_watch(held);
      dirs_.erase(it);
      it = dirs_.end();
      // What was kept of files by that path may be of another directory.
      if (observer_ != nullptr) observer_->all_changed();
    }
  }
  if (it == dirs_.end()) {
    if (dirs_.size() >= kMaxListings) clear();
    Listing fresh;
    ++reads_;
    if (!read_listing(root_fd, dir, fresh)) {
      release_watch(fresh);
      return {Match::Kind::kError, {}, 0};
    }
    fresh.trusted = settled(fresh.snapshot.st_mtim, now) && settled(fresh.snapshot.st_ctim, now);
    it = dirs_.emplace(dir, std::move(fresh)).first;
  }
  std::vector<Entry>& entries = it->second.entries;
  const std::string key = folded(component);
  auto at = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const Entry& e, const std::string& k) { return e.folded < k; });
  if (at == entries.end() || at->folded != key) return {};
  auto match = at;
  for (auto exact = at; exact != entries.end() && exact->folded == key; ++exact) {
    if (exact->name == component) {
      match = exact;
      break;
    }
  }
  const unsigned char type =
      match->type == kTypeToLearn ? learn_type(root_fd, dir, *match) : match->type;
  return {Match::Kind::kFound, match->name, type};
}

}  // namespace host
