// Reading a whole file that the host or a tool was pointed at (host.toml,
// catalogues, module descriptions, the accounts, the host key, the player
// file). The open does not wait, and what is not a regular file once open
// (a FIFO, a directory, a device, a socket, through a link or not) is
// refused: a FIFO would otherwise hold the host or the tool until someone
// writes into it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace host {

struct RegularFileRead {
  bool ok = false;
  bool missing = false;  // no such file (reason says so too)
  std::string reason;    // why not, without the file's name: "not a regular file (a FIFO)"
};

// Reads path into contents. A file longer than `limit` bytes is refused as
// "too large".
RegularFileRead read_regular_file(const std::filesystem::path& path, std::string& contents,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max());

// Opens path for reading without waiting and refuses what is not a regular
// file: the descriptor, or -1 with reason set. For readers that go on from
// the descriptor themselves.
int open_regular_file(const std::filesystem::path& path, RegularFileRead& result);

}  // namespace host
