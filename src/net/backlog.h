// The keys one read may hand to the runtime. A caller who pastes more than
// that loses the excess, but not the Enter that ends the pasted line: the
// line, cut at the input limit, is answered at once.
#pragma once

#include <cstddef>
#include <string>

namespace net {

// Cuts keys to `backlog` bytes; when a carriage return was among the bytes
// cut off, the first one is kept at the end. True when anything was dropped.
bool cut_to_backlog(std::string& keys, std::size_t backlog);

}  // namespace net
