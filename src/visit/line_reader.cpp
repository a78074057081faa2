#include "visit/line_reader.h"

#include <cstring>

namespace obrix {
namespace {

// Reads one piece of a line into buffer and tells whether it holds the
// line's end. The buffer is cleared first, so a line feed found in it was
// read now: a zero byte inside the line does not hide where it ended.
bool read_piece(char* buffer, int size, host::File file, bool& ended) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  if (host::file_read_line(buffer, size, file) == nullptr) return false;
  ended = std::memchr(buffer, '\n', static_cast<std::size_t>(size)) != nullptr;
  return true;
}

}  // namespace

bool read_line(char* buffer, int size, host::File file) {
  bool ended = false;
  if (size < 1 || !read_piece(buffer, size, file, ended)) return false;
  if (ended) return true;
  // Cut short by the buffer, or the file's last line: drop what is left of
  // it, up to and including its line feed.
  char rest[128];
  do {
    if (!read_piece(rest, sizeof rest, file, ended)) break;
  } while (!ended);
  return true;
}

}  // namespace obrix
