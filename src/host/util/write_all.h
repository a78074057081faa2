// Writing a whole buffer to a descriptor, however many writes it takes.
#pragma once

#include <cstddef>

namespace host {

// Writes all `size` bytes at the descriptor's offset, going on after an
// interrupted or short write. Returns 0 when every byte was written, or the
// errno value of the write that failed (EIO for a write that wrote nothing).
int write_all(int fd, const void* data, std::size_t size);

}  // namespace host
