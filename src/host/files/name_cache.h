// What the directories of the data directory hold, kept between file
// routines so that matching a name without regard to case does not list a
// directory each time. A listing is used again only while its directory is
// provably unchanged: same inode, size, link count, modification and change
// time, and read when those times were already a safe margin in the past
// (a change made within the same timestamp tick as an earlier one can leave
// the times as they were; a listing read so soon is used once, then read
// again). So a file created, deleted or renamed by anyone, the host
// included, is seen on the next lookup.
//
// On a local filesystem a listing is kept true instead by the kernel's
// notices of the directory's changes (ChangeNotices), read before each use
// of it: the data directory, which gains and loses the hand-over files at
// every entry, is then not listed again for them.
#pragma once

#include <sys/stat.h>

#include <ctime>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/files/change_notices.h"

namespace host {

class NameCache {
 public:
  // The clock the directories' times are compared with: the real time, or
  // one a test moves on.
  using Clock = timespec (*)();
  // Whether notices announce every change of a filesystem of this type
  // (statfs's f_type): ChangeNotices::covers, or a test's own answer.
  using Covered = bool (*)(unsigned long filesystem_type);
  explicit NameCache(Clock now = real_time, Covered covered = ChangeNotices::covers)
      : now_(now), covered_(covered) {}
  NameCache(const NameCache&) = delete;
  NameCache& operator=(const NameCache&) = delete;
  static timespec real_time();

  struct Match {
    enum class Kind { kNone, kFound, kError } kind = Kind::kNone;
    std::string_view name;  // the entry's own name; valid until the next find
    unsigned char type = 0;  // its d_type (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...)
  };

  // The entry of directory `dir` (a path relative to root_fd in the
  // entries' own case, "" for root_fd itself) that matches `component`
  // without regard to case: an exact match wins, else the smallest of the
  // case variants, so the choice does not depend on the listing's order.
  // kError when the directory cannot be examined. `dir_stat`, when given,
  // is what fstat said of the directory a moment ago: it is not asked again.
  Match find(int root_fd, const std::string& dir, std::string_view component,
             const struct stat* dir_stat = nullptr);

  // Listings held, and how many directories have been listed in all.
  std::size_t listings() const { return dirs_.size(); }
  std::size_t reads() const { return reads_; }
  // Whether the listing of `dir` is held and kept true by notices.
  bool notified(const std::string& dir) const;
  // Whether that listing, as the notices read last left it, holds no
  // entry that matches `component` without regard to case.
  bool notified_lacks(const std::string& dir, std::string_view component) const;

  // Drops every listing and its watch.
  void clear();

  // Told of every notice of a file's entry in a listed directory, and of
  // every listing dropped, as they are applied: what is kept of the files
  // themselves (kept_files.h) is kept true by them.
  class Observer {
   public:
    virtual ~Observer() = default;
    // `dir` as find() takes it; the notice's name is the entry's.
    virtual void entry_changed(const std::string& dir, const ChangeNotices::Notice& notice) = 0;
    // Any file may have changed unseen: a listing was dropped, or notices lost.
    virtual void all_changed() = 0;
  };
  void set_observer(Observer* observer) { observer_ = observer; }
  // Applies every notice queued now (one read of the queue, usually).
  void refresh();
  // Lists `dir` (as find() takes it) unless it is listed and watched
  // already; whether its listing is now kept true by notices.
  bool watch_path(int root_fd, const std::string& dir);

 private:
  struct Entry {
    std::string folded;  // lower case, the sort key
    std::string name;
    unsigned char type;  // or kTypeToLearn
  };
  struct Listing {
    struct stat snapshot {};
    bool trusted = false;        // may be used again while the snapshot holds
    int watch = -1;              // the watch whose notices keep it true; -1: none
    std::vector<Entry> entries;  // sorted by folded name, then name
  };
  // The type of an entry a notice made: looked at when a lookup matches it.
  static constexpr unsigned char kTypeToLearn = 0xff;

  bool read_listing(int root_fd, const std::string& dir, Listing& listing);
  // Applies what the notices say happened since they were last read.
  void apply_notices();
  // Ends a listing's watch unless another listing (of the same directory
  // by another path) shares it.
  void release_watch(const Listing& listing);
  unsigned char learn_type(int root_fd, const std::string& dir, Entry& entry);

  static constexpr std::size_t kEntriesBuffer = 16 * 1024;  // what one getdents64 may fill

  Clock now_;
  Covered covered_;
  Observer* observer_ = nullptr;
  ChangeNotices notices_;
  std::unordered_map<std::string, Listing> dirs_;
  std::vector<char> entries_buffer_;  // read_listing's, kept between listings
  std::size_t reads_ = 0;
};

}  // namespace host
