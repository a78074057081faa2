// The running runtime's services, for the parts of the host that implement
// api.h outside runtime.cpp (files, text, random, time). Internal to the host.
#pragma once

#include <filesystem>
#include <memory>

#include "host/util/clock.h"
#include "host/util/console.h"
#include "host/util/random.h"

namespace host {
class AddressLines;
class DataDir;
class FileOps;
struct Metrics;
}  // namespace host

namespace host::detail {

struct Services {
  std::filesystem::path data_dir;
  // The file routines' view of data_dir (its descriptor and name cache),
  // made on first use and made anew if data_dir changes.
  std::shared_ptr<DataDir> files;
  Console* console = nullptr;
  RandomSource* random = nullptr;
  Clock* clock = nullptr;
  // Console lines about files, limited per file name (see file_write).
  AddressLines* file_lines = nullptr;
  Metrics* metrics = nullptr;  // failed saves are counted there
  // A driver call is in progress: files read in it are kept until it ends
  // (host/files/read_cache.h).
  bool in_call = false;
};

// The services of the Runtime that lives now; nullptr when none does.
Services* services();
// Set by the Runtime's constructor and cleared by its destructor.
void set_services(Services* services);

// The hook for the file operations, for the whole process whichever Runtime
// lives: nullptr, the host's own (host/files/file_ops.h), unless a test
// installed a layer over them. set_file_ops(nullptr) puts the host's own
// back.
FileOps* installed_file_ops();
void set_file_ops(FileOps* ops);

}  // namespace host::detail
