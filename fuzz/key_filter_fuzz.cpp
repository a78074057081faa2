// Terminal input through the key-sequence filter, split into reads where the
// input says: the keys are the same as from one read of the whole, and no
// ESC ever comes out as a key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/key_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  net::KeyFilter split;
  std::string whole_input;
  std::string keys;
  std::size_t at = 0;
  while (at < size) {
    // The first byte of each chunk says how long the read is.
    const std::size_t n = std::min<std::size_t>(size - at - 1, data[at] % 17);
    const std::string_view read(reinterpret_cast<const char*>(data + at + 1), n);
    split.feed(read, keys);
    whole_input += read;
    at += n + 1;
  }
  net::KeyFilter whole;
  std::string once;
  whole.feed(whole_input, once);
  if (once != keys) std::abort();
  if (keys.find('\x1b') != std::string::npos) std::abort();
  return 0;
}
