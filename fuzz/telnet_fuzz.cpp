// Received bytes, split into reads where the input says, through one
// connection's telnet layer; then the keys back out through the encoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  net::TelnetCodec codec;
  codec.offer();
  std::string keys;
  std::size_t at = 0;
  while (at < size) {
    // The first byte of each chunk says how long the read is.
    const std::size_t n = std::min<std::size_t>(size - at - 1, data[at] % 17);
    codec.receive(std::string_view(reinterpret_cast<const char*>(data + at + 1), n), keys);
    at += n + 1;
  }
  for (char k : keys) {
    if (k == '\n') std::abort();  // every Enter is one carriage return
  }
  codec.send(keys);
  const std::string wire = codec.take_wire();
  (void)wire;
  return 0;
}
