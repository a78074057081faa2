// Received bytes, split into reads where the input says, through one
// connection's telnet layer; then the keys back out through the encoder.
//
// What must hold: the keys do not depend on how the bytes were split into
// reads; no Enter reaches the runtime as a line feed; and the host's text
// goes out with every line feed as CR LF and every 255 doubled, nothing
// else added or lost.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/telnet/telnet_codec.h"

namespace {

std::string encoded(std::string_view text) {
  std::string wire;
  for (char c : text) {
    if (c == '\n') wire += '\r';
    wire += c;
    if (static_cast<unsigned char>(c) == 255) wire += c;
  }
  return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte of each chunk says how long the read is.
  std::string whole;
  net::TelnetCodec split;
  split.offer();
  std::string keys;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(size - at - 1, data[at] % 17);
    const std::string_view read(reinterpret_cast<const char*>(data + at + 1), n);
    split.receive(read, keys);
    whole += read;
    at += n + 1;
  }
  for (char k : keys) FUZZ_CHECK(k != '\n');

  net::TelnetCodec at_once;
  at_once.offer();
  std::string same_keys;
  at_once.receive(whole, same_keys);
  FUZZ_CHECK(same_keys == keys);

  (void)split.take_wire();
  split.send(keys);
  FUZZ_CHECK(split.take_wire() == encoded(keys));
  if (const auto window = split.window()) {
    FUZZ_CHECK(window->width >= 0 && window->width <= 65535);
    FUZZ_CHECK(window->height >= 0 && window->height <= 65535);
  }
  return 0;
}
