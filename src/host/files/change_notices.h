// The kernel's notices of changes to directories (inotify): which entries a
// watched directory gained or lost and which of its files were written or
// had their attributes changed, in the order they happened, read without
// waiting. The name cache keeps its listings true by them instead of
// listing a directory again after every change, and the descriptors kept
// open (kept_files.h) learn by them which no longer hold the name's file.
#pragma once

#include <cstddef>
#include <string_view>

namespace host {

class ChangeNotices {
 public:
  ChangeNotices() = default;
  ~ChangeNotices();
  ChangeNotices(const ChangeNotices&) = delete;
  ChangeNotices& operator=(const ChangeNotices&) = delete;

  // True for the filesystems (statfs's f_type) whose every change is made
  // by this kernel and so announced: local disk and memory filesystems. A
  // network or user-space filesystem can be changed by another machine or
  // process behind the kernel's back, and one not known here is not trusted.
  static bool covers(unsigned long filesystem_type);

  // Watches the open directory `dir_fd` (through its descriptor, never a
  // path that could be swapped meanwhile) for entries made, deleted and
  // renamed, its files written and their attributes changed, and for its
  // own removal or rename. The watch's number, or -1
  // when there is none to be had (no notices on this system, a limit
  // reached). A directory watched already keeps its number.
  int watch(int dir_fd);
  // Ends one watch; what it had queued is still read, then its end.
  void unwatch(int watch);
  // Ends every watch and drops what they had queued.
  void reset();

  struct Notice {
    enum class Kind {
      kAdded,       // `name` was made or moved into the directory
      kRemoved,     // `name` was deleted or moved out of it
      kWritten,     // the file `name` was written or truncated ("" for the
                    // directory itself: nothing of its entries changed)
      kAttributes,  // the file `name`'s mode, owner, times or links changed
      kChanged,     // something other than a file's entry: a directory's
                    // entry made, deleted, renamed or its attributes
                    // changed, the directory itself gone, renamed or its
                    // attributes changed, the watch ended
      kLost,        // notices were lost (the queue overflowed, a read failed):
                    // any watch may have missed changes; `watch` is -1
    } kind;
    int watch;
    std::string_view name;  // of a file's entry; valid until the next read
  };

  // Hands every notice queued now to `apply`, oldest first. One read of the
  // kernel's queue in the usual case: a read that leaves room for the
  // largest notice took all there was.
  template <class Apply>
  void read(Apply&& apply) {
    for (bool more = true; more;) {
      more = fill();
      for (Notice n{}; take(n);) apply(n);
    }
  }

 private:
  // One read into the buffer; true when the queue may hold more.
  bool fill();
  // The next notice of the buffer; false when it holds no more.
  bool take(Notice& out);

  static constexpr std::size_t kBuffer = 4096;

  int fd_ = -1;        // made on the first watch
  bool lost_ = false;  // a read failed: a kLost notice is due
  std::size_t at_ = 0, got_ = 0;
  alignas(8) char buffer_[kBuffer];
};

}  // namespace host
