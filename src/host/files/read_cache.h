// What the files opened for reading held, kept for the rest of one driver
// call (one key) and dropped at its end: a module and the game it hands a
// player to often read the same list and the same record within one key,
// and the second read is served from here. Between two keys nothing is
// kept, so each key still sees an operator's edit made between them.
//
// Files are kept as aligned chunks of their first bytes, each as one read
// found it; a chunk shorter than a whole one marks where the file ended.
// A write, an append, a truncation or a delete of a file by this process
// drops its entry at once (the file layer has no rename). What it cannot
// see is a change by another process within the same key; in door mode the
// turn lock keeps the other doors out of the data directory for the whole
// key, so only a process that takes no turn (an operator's editor) can land
// such a change, and it is seen from the next key on.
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
  std::shared_ptr<File> add(std::string_view exact, std::string_view resolved);
  // The file `resolved` was (or is about to be) changed by this process.
  void changed(std::string_view resolved);
  // A change to a file whose name is not known, or the end of the key:
  // everything is dropped.
  void drop_all();

 private:
  std::vector<std::shared_ptr<File>> files_;  // this key's, a handful
  std::vector<std::shared_ptr<File>> spare_;  // dropped ones no handle holds, with their room
};

}  // namespace host
