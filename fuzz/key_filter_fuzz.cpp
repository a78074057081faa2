// Terminal input through the key-sequence filter, split into reads where the
// input says (a byte 0 as a read's length stands for a pause long enough for
// a lone ESC to count as pressed and dropped).
//
// What must hold: the keys are the same as from one read of the whole when
// there is no pause; no ESC ever comes out as a key; every key is a byte of
// the input, in order (the filter only takes bytes out); input without an
// ESC comes out unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "term/key_filter.h"

namespace {

bool in_order_within(std::string_view keys, std::string_view input) {
  std::size_t at = 0;
  for (char k : keys) {
    at = input.find(k, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  term::KeyFilter split;
  std::string whole_input;
  std::string keys;
  bool paused = false;
  std::size_t at = 0;
  while (at < size) {
    // The first byte of each chunk says how long the read is.
    const std::size_t n = std::min<std::size_t>(size - at - 1, data[at] % 17);
    if (data[at] % 17 == 0 && split.waiting()) {
      split.expire();
      paused = true;
    }
    const std::string_view read(reinterpret_cast<const char*>(data + at + 1), n);
    split.feed(read, keys);
    whole_input += read;
    at += n + 1;
  }
  FUZZ_CHECK(keys.find('\x1b') == std::string::npos);
  FUZZ_CHECK(in_order_within(keys, whole_input));
  if (whole_input.find('\x1b') == std::string::npos) FUZZ_CHECK(keys == whole_input);
  if (!paused) {
    term::KeyFilter whole;
    std::string once;
    whole.feed(whole_input, once);
    FUZZ_CHECK(once == keys);
  }
  return 0;
}
