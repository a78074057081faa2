// The default files of a new data directory, embedded at build time from
// data/defaults (see embed_defaults.cmake). Internal to the host.
#pragma once

#include <cstddef>
#include <span>

namespace host::detail {

struct DefaultFile {
  const char* name;            // its name in the data directory
  const unsigned char* bytes;  // its contents
  std::size_t size;
};

// Every embedded file, sorted by name.
std::span<const DefaultFile> default_files();

}  // namespace host::detail
