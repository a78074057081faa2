// The system calls the file layer makes to open a module's file, behind one
// interface: the host's own opens through the data directory; a test may
// install a layer that wraps it (and fails the opens it chooses) through
// the services hook (host/util/services.h), so that the file layer itself
// knows nothing of tests.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace host {

class DataDir;

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Opens the module's file `name` beneath `dir` with fopen's `mode` and the
  // open(2) `flags` it stands for. Returns the descriptor, or -1 with errno
  // set and, when the reason is not errno's own, `why` set to it;
  // `through_links` as DataDir::open says.
  virtual int open(DataDir& dir, std::string_view name, std::string_view mode, int flags,
                   bool& through_links, std::string& why);
};

// The host's own file operations.
FileOps& real_file_ops();

// The end of a driver call: the reads it kept are dropped, so the next key
// reads each file again.
void end_call_reads();

// Now and then, with the time: the descriptors kept open behind the file
// routines that no open has taken for a while are closed
// (host/files/kept_files.h).
void let_idle_files_go(std::chrono::steady_clock::time_point now);

}  // namespace host
