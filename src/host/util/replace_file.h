// Writing a whole file atomically: the one durability rule of every file the
// host writes whole (the accounts, a new data directory's defaults, the SSH
// host key). The bytes go to a temporary file beside the target, which is
// flushed to disk and then renamed (or linked) into place, and the directory
// is flushed after it: a reader, or the disk after a crash, holds the old
// file or the new one, never a part.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace host {

enum class Existing {
  kReplace,  // the new file takes the place of one already there
  kKeep,     // one already there stays (and counts as success); the new bytes are dropped
  kRefuse,   // one already there stays, and the write fails with EEXIST
};

enum class Owner {
  kProcess,  // the new file is the writing process's
  // The new file takes the owner and group of the file it replaces, when
  // there is one and the process runs as root (an operator's tool run as
  // root leaves the host's own file readable by the host).
  kKeep,
};

// Writes `data` as the file `path`, created with `mode` (less the umask); a
// private mode (no bits for group or others) is set exactly. Returns 0, or
// the errno value of the step that failed, with no temporary file left.
// `written`, when given, receives the new file's status as it was written
// (its device and inode tell whether the name still holds it later).
int replace_file(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 Existing existing = Existing::kReplace, struct stat* written = nullptr,
                 Owner owner = Owner::kProcess);

// True when `name` (a file name without its directory) is the shape of a
// temporary file that replace_file makes for the file named `target`: one
// left behind is from a write that did not finish.
bool is_replace_temporary(std::string_view name, std::string_view target);

}  // namespace host
