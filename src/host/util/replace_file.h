// Writing a whole file atomically: the one durability rule of every file the
// host writes whole (the accounts, a new data directory's defaults, the SSH
// host key). The bytes go to a temporary file beside the target, which is
// flushed to disk and then renamed (or linked) into place, and the directory
// is flushed after it: a reader, or the disk after a crash, holds the old
// file or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace host {

enum class Existing {
  kReplace,  // the new file takes the place of one already there
  kKeep,     // one already there stays (and counts as success); the new bytes are dropped
};

// Writes `data` as the file `path`, created with `mode` (less the umask); a
// private mode (no bits for group or others) is set exactly. Returns 0, or
// the errno value of the step that failed, with no temporary file left.
int replace_file(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 Existing existing = Existing::kReplace);

}  // namespace host
