// Descriptors of module files kept open after file_close, for the next
// file_open of the same name with the same access: a game reads and saves
// its record at nearly every key, and a kept descriptor spares the open
// and the close each time. A descriptor is kept only while it provably
// still holds the file the name names: it was opened beneath the data
// directory through no link, and every directory on its way is watched by
// the change notices (on a filesystem they do not cover nothing is kept,
// and every open is made anew, as before). A notice that the name was
// made, deleted, renamed over or had its attributes changed (its mode may
// now refuse the access), or that notices were lost, or that a listing on
// its way was dropped, lets the descriptor go; so does this process's own
// delete of it. What is written through a kept descriptor reaches the
// file at once, as through a new one: nothing on disk differs.
//
// The notices are read before the first open of each key (see DataDir).
// A descriptor no open has taken for a second or two is closed, so an idle
// host holds no more descriptors than before anyone played.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/name_cache.h"

namespace host {

class KeptFiles : public NameCache::Observer {
 public:
  KeptFiles() = default;
  ~KeptFiles() override;
  KeptFiles(const KeptFiles&) = delete;
  KeptFiles& operator=(const KeptFiles&) = delete;

  // At most this many descriptors are known here, handles' and kept ones.
  static constexpr std::size_t kMost = 16;

  // The flags that tell two opens' descriptors apart: access and append.
  static int access_of(int flags);

  // A kept descriptor of `exact` (the module's name, '/' between
  // components) opened with `flags`' access, lent to a handle now, with
  // the name as the directories spell it in `resolved`; -1 when none is
  // kept.
  int take(std::string_view exact, int flags, std::string& resolved);
  // A descriptor just opened for `exact`, as the directories spell it
  // `resolved`, lent to a handle: false when it cannot be known here
  // (too many are). `created`: the open made the file, whose notice of
  // being made is still to come and says nothing new.
  bool lend(std::string_view exact, std::string_view resolved, int flags, int fd, bool created);
  // The handle is done with `fd`: true when it is kept, false when the
  // caller is to close it (it was not lent here, or no longer holds the
  // name's file).
  bool give_back(int fd);
  // Whether `exact` is known here to name a regular file by exactly that
  // spelling (a handle holds it, or it is kept), beneath the directory
  // through no link.
  bool known_file(std::string_view exact) const;
  // A lent descriptor that is not to be kept: closed and forgotten.
  void drop(int fd);
  // This process deletes the file `resolved`: its kept descriptors close.
  void deleting(std::string_view resolved);
  // Closes every kept descriptor (the process is short of them).
  void close_kept();

  std::size_t kept() const;
  // Closes the kept descriptors no open has taken for a second or more
  // (an idle host holds none); called now and then with the time.
  void age(std::chrono::steady_clock::time_point now);

  void entry_changed(const std::string& dir, const ChangeNotices::Notice& notice) override;
  void all_changed() override;

 private:
  struct Entry {
    std::string exact;
    std::string resolved;
    int access = 0;
    int fd = -1;
    bool lent = false;
    bool stale = false;   // holds the name's file no longer: closed when given back
    int own_notices = 0;  // notices of this process's own making still to come
    bool used = true;     // taken or lent since the last age()
  };
  // Closes a kept entry's descriptor, or marks a lent one stale.
  void let_go(std::size_t index);
  void erase(std::size_t index);

  std::vector<Entry> entries_;
  std::chrono::steady_clock::time_point aged_{};  // the last age() that looked
};

}  // namespace host
