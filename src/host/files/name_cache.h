// What the directories of the data directory hold, kept between file
// routines so that matching a name without regard to case does not list a
// directory each time. A listing is used again only while its directory is
// provably unchanged: same inode, size, link count, modification and change
// time, and read when those times were already a safe margin in the past
// (a change made within the same timestamp tick as an earlier one can leave
// the times as they were; a listing read so soon is used once, then read
// again). So a file created, deleted or renamed by anyone, the host
// included, is seen on the next lookup.
#pragma once

#include <sys/stat.h>

#include <ctime>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

class NameCache {
 public:
  // The clock the directories' times are compared with: the real time, or
  // one a test moves on.
  using Clock = timespec (*)();
  explicit NameCache(Clock now = real_time) : now_(now) {}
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

  void clear() { dirs_.clear(); }

 private:
  struct Entry {
    std::string folded;  // lower case, the sort key
    std::string name;
    unsigned char type;
  };
  struct Listing {
    struct stat snapshot {};
    bool trusted = false;        // may be used again while the snapshot holds
    std::vector<Entry> entries;  // sorted by folded name, then name
  };

  bool read_listing(int root_fd, const std::string& dir, Listing& listing);

  static constexpr std::size_t kEntriesBuffer = 16 * 1024;  // what one getdents64 may fill

  Clock now_;
  std::unordered_map<std::string, Listing> dirs_;
  std::vector<char> entries_buffer_;  // read_listing's, kept between listings
  std::size_t reads_ = 0;
};

}  // namespace host
