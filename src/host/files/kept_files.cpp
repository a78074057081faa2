// Descriptors kept open between a module's uses of a file, let go at the
// first notice that the name may hold another file.
#include "host/files/kept_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/files/file_names.h"

namespace host {
KeptFiles::~KeptFiles() {
  for (const Entry& e : entries_) {
    if (!e.lent) ::close(e.fd);
  }
}

int KeptFiles::access_of(int flags) {
  return flags & (O_ACCMODE | O_APPEND);
}

int KeptFiles::take(std::string_view exact, int flags, std::string& resolved) {
  const int access = access_of(flags);
  for (Entry& e : entries_) {
    if (!e.lent && !e.stale && e.access == access && e.exact == exact) {
      e.lent = true;
      e.used = true;
      resolved.assign(e.resolved);
      return e.fd;
    }
  }
  return -1;
}

bool KeptFiles::lend(std::string_view exact, std::string_view resolved, int flags, int fd,
                     bool created) {
  if (entries_.size() >= kMost) {
    // Room is made by the oldest kept one; when every one is lent, the new
    // descriptor is the handle's alone.
    std::size_t i = 0;
    while (i < entries_.size() && entries_[i].lent) ++i;
    if (i == entries_.size()) return false;
    ::close(entries_[i].fd);
    erase(i);
  }
  entries_.push_back({std::string(exact), std::string(resolved), access_of(flags), fd, true, false,
                      created ? 1 : 0});
  return true;
}

bool KeptFiles::give_back(int fd) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.fd != fd || !e.lent) continue;
    if (e.stale) {
      erase(i);
      return false;
    }
    // One kept descriptor a name and access is enough; another handle's
    // (the same file opened twice at once) closes.
    for (const Entry& other : entries_) {
      if (&other != &e && !other.lent && !other.stale && other.access == e.access &&
          other.exact == e.exact) {
        erase(i);
        return false;
      }
    }
    e.lent = false;
    return true;
  }
  return false;
}

void KeptFiles::drop(int fd) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].fd == fd && entries_[i].lent) {
      erase(i);
      break;
    }
  }
  ::close(fd);
}

bool KeptFiles::known_file(std::string_view exact) const {
  for (const Entry& e : entries_) {
    if (!e.stale && e.exact == exact && e.resolved == exact) return true;
  }
  return false;
}

void KeptFiles::deleting(std::string_view resolved) {
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].resolved == resolved) let_go(i);
  }
}

void KeptFiles::close_kept() {
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (!entries_[i].lent) let_go(i);
  }
}

std::size_t KeptFiles::kept() const {
  std::size_t n = 0;
  for (const Entry& e : entries_) n += e.lent ? 0 : 1;
  return n;
}

void KeptFiles::age(std::chrono::steady_clock::time_point now) {
  if (now - aged_ < std::chrono::seconds(1)) return;
  aged_ = now;
  for (std::size_t i = entries_.size(); i-- > 0;) {
    Entry& e = entries_[i];
    if (!e.lent && !e.used) {
      let_go(i);
    } else {
      e.used = false;
    }
  }
}

void KeptFiles::entry_changed(const std::string& dir, const ChangeNotices::Notice& notice) {
  using Kind = ChangeNotices::Notice::Kind;
  if (notice.kind == Kind::kWritten) return;  // the same file, written
  for (std::size_t i = entries_.size(); i-- > 0;) {
    Entry& e = entries_[i];
    // Any case variant of the name: one made now may be what the name
    // opens from now on.
    if (!names_entry(e.resolved, dir, notice.name)) continue;
    const std::size_t slash = e.resolved.rfind('/');
    const std::string_view own =
        std::string_view(e.resolved).substr(slash == std::string::npos ? 0 : slash + 1);
    if (notice.kind == Kind::kAdded && e.own_notices > 0 && own == notice.name) {
      --e.own_notices;  // the notice of this process's own making of it
      continue;
    }
    let_go(i);
  }
}

void KeptFiles::all_changed() {
  for (std::size_t i = entries_.size(); i-- > 0;) let_go(i);
}

void KeptFiles::let_go(std::size_t index) {
  Entry& e = entries_[index];
  if (e.lent) {
    e.stale = true;
    return;
  }
  ::close(e.fd);
  erase(index);
}

void KeptFiles::erase(std::size_t index) {
  entries_.erase(entries_.begin() + static_cast<long>(index));
}

}  // namespace host
