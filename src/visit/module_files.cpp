// Small file helpers of the module: each opens and closes its file itself.
#include <cstring>

#include "host/api.h"
#include "visit/shared.h"

namespace obrix {

int16_t file_exists(const char* path) {
  host::File file = host::file_open(path, "rb");
  if (file == nullptr) return 0;
  host::file_close(file);
  return 1;
}

const char* append_to_file(const char* text, const char* path) {
  const std::size_t length = std::strlen(text);
  if (length == 0) return nullptr;  // neither opened nor created
  // "ab" creates a missing file just as "wb" would, and never empties one
  // that exists but cannot be read (file_exists cannot tell that file from
  // a missing one).
  host::File file = host::file_open(path, "ab");
  if (file == nullptr) {
    const char* why = host::file_open_error();
    return why[0] != '\0' ? why : "it cannot be opened";
  }
  // One write for the whole text, so no other writer's text comes between
  // its parts; a short count is a failure like any other.
  const bool whole = host::file_write(text, length, 1, file) == 1;
  const bool closed = host::file_close(file) == 0;
  if (!whole) return "the write was cut short";
  if (!closed) return "closing it failed";
  return nullptr;
}

}  // namespace obrix
