// What the files opened for reading held, kept for the rest of one driver
// call (one key) and, where the kernel's change notices keep it true, for
// the keys after: a module and the game it hands a player to often read
// the same list and the same record within one key and at key after key,
// and the later reads are served from here.
//
// Files are kept as aligned chunks of their first bytes, each as one read
// found it; a chunk shorter than a whole one marks where the file ended.
// A write, an append, a truncation or a delete of a file by this process
// drops its entry at once (the file layer has no rename), and an entry read
// in a key that wrote its file lasts to the key's end only: the notices of
// this process's own writes are yet to come. An entry lasts beyond its key
// only when every directory on its way is watched (`lasting`); a notice
// that the file was written, truncated, renamed over, deleted or had its
// attributes changed, or that notices were lost, drops it. The notices are
// read at the first file routine of each key. What the cache cannot see is
// a change by another process within the same key; in door mode the turn
// lock keeps the other doors out of the data directory for the whole key,
// so only a process that takes no turn (an operator's editor) can land
// such a change, and it is seen from the next key on. Nor does a watch see
// a write through another hard link to the file from outside the data
// directory, or through a shared mapping.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class ReadCache {
 public:
  static constexpr std::size_t kChunk = 4096;
  // Only this many chunks of a file are kept (256 KiB); reads beyond go to
  // the file, so a large file read once costs no copy.
  static constexpr off_t kMaxChunks = 64;

  struct File {
    std::string exact;     // the name as the module gave it, '/' between components
    std::string resolved;  // as the directory spells it: what writes are matched by
    bool dropped = false;  // changed since (or the key ended): read the file itself
    bool lasting = false;  // its directories are watched: it may outlast the key
    // The chunk at `index` (a multiple of kChunk bytes from the start), or
    // nullptr when it has not been read.
    const std::string* chunk(off_t index) const;
    // Keeps what a read of the chunk at `index` found.
    const std::string& keep(off_t index, const char* bytes, std::size_t length);

   private:
    friend class ReadCache;
    struct Chunk {
      off_t index;
      std::string bytes;
    };
    std::vector<Chunk> chunks_;  // the first `used_` hold this entry's; the rest keep their room
    std::size_t used_ = 0;
  };

  // The entry of a name opened for reading earlier in this key.
  std::shared_ptr<File> find(std::string_view exact) const;
  // A new entry for a file just opened for reading.
  std::shared_ptr<File> add(std::string_view exact, std::string_view resolved,
                            bool lasting = false);
  // The file `resolved` was (or is about to be) changed by this process.
  void changed(std::string_view resolved);
  // A change to a file whose name is not known, by this process: every
  // entry is dropped, and none read in this key outlasts it.
  void drop_all();
  // The end of a key: what may outlast it is kept, the rest dropped.
  void end_key();
  // A notice of `entry` of directory `dir` (in the name cache's terms): its
  // entries are dropped.
  void entry_changed(std::string_view dir, std::string_view entry);
  // Anything may have changed unseen: every entry is dropped.
  void all_changed();

  // At most this many entries outlast a key (the oldest go first).
  static constexpr std::size_t kMostLasting = 16;

 private:
  std::vector<std::shared_ptr<File>> files_;  // this key's, a handful
  std::vector<std::shared_ptr<File>> spare_;  // dropped ones no handle holds, with their room
  std::vector<std::string> written_;          // the files this process changed in this key
  bool unknown_written_ = false;              // and one whose name is not known

  // Drops files_[i] (the last entry takes its place).
  void drop(std::size_t i);
};

}  // namespace host
