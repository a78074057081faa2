// The system calls the file layer makes to open a module's file, behind one
// interface: the host's own opens through the data directory; a test may
// install a layer that wraps it (and fails the opens it chooses) through
// the services hook (host/util/services.h), so that the file layer itself
// knows nothing of tests.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/util/status.h"

namespace host {

class DataDir;

// What an open gives. A failure's errno stays set for the caller to read (a
// missing file and a want of descriptors are told apart by it), so the
// reason is a text only when it is not errno's own.
struct OpenedFile {
  int fd = -1;                         // the descriptor, or -1 with errno set
  bool through_links = false;          // as DataDir::open says
  Status refusal = Status::success();  // on -1: a reason of the layer's own
};

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Opens the module's file `name` beneath `dir` with fopen's `mode` and the
  // open(2) `flags` it stands for.
  virtual OpenedFile open(DataDir& dir, std::string_view name, std::string_view mode, int flags);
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
