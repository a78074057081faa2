#include "visit/line_reader.h"

namespace obrix {

bool read_line(char* buffer, int size, host::File file) {
  if (host::file_read_line(buffer, size, file) == nullptr) return false;
  const std::size_t length = host::text_length(buffer);
  if (length == 0 || buffer[length - 1] == '\n') return true;
  // Cut short by the buffer, or the file's last line: drop what is left of
  // it, up to and including its line feed.
  char rest[128];
  while (host::file_read_line(rest, sizeof rest, file) != nullptr) {
    const std::size_t n = host::text_length(rest);
    if (n > 0 && rest[n - 1] == '\n') break;
  }
  return true;
}

}  // namespace obrix
