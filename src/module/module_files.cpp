// Small file helpers of the module: each opens and closes its file itself.
#include <cstring>

#include "host/api.h"
#include "module/frame.h"

namespace obrix {

int16_t file_exists(const char* path) {
  host::File file = host::file_open(path, "rb");
  if (file == nullptr) return 0;
  host::file_close(file);
  return 1;
}

void append_to_file(const char* text, const char* path) {
  const std::size_t length = std::strlen(text);
  if (length == 0) return;  // neither opened nor created
  // "ab" creates a missing file just as "wb" would, and never empties one
  // that exists but cannot be read (file_exists cannot tell that file from
  // a missing one).
  host::File file = host::file_open(path, "ab");
  if (file == nullptr) return;
  host::file_write(text, length, 1, file);
  host::file_close(file);
}

}  // namespace obrix
