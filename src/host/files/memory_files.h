// Files made within a key that no other process can yet have seen, held in
// memory instead of on disk: the hand-over file a game writes and the
// module reads and deletes within the same key never reaches the disk at
// all. One that still exists when the key ends, or when this process is
// about to change anything else on disk in that key, is written out first
// (see file_api.cpp), so that the files hold at every key's end exactly
// the bytes they would have held had it been written at once, and the
// disk passes through no state it would not have passed through then.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct FileHandle;

class MemoryFiles {
 public:
  struct File {
    std::string name;   // as made ('/' between components), in the directories' terms
    std::string bytes;  // what it holds
    std::vector<FileHandle*> handles;  // the handles open on it
  };

  // The file a name opens (matched without regard to case), or nullptr.
  std::shared_ptr<File> find(std::string_view exact) const;
  // A new, empty file by that name.
  std::shared_ptr<File> make(std::string_view exact);
  // Deletes the file a name opens: false when none does. Its open handles
  // keep what it held, as a deleted file's descriptors do.
  bool remove(std::string_view exact);
  bool empty() const { return files_.empty(); }
  // Every file held, taken out of here (to be written out).
  std::vector<std::shared_ptr<File>> take_all() { return std::move(files_); }

 private:
  std::vector<std::shared_ptr<File>> files_;
};

}  // namespace host
