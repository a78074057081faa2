// The client's side of the web terminal's WebSocket, as much as the load
// client and the loopback tests need: the upgrade request, masked binary
// frames out, the payloads of the host's frames in. The host's own
// WebSocket code is not used here, so the host is driven from the outside,
// as a browser drives it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace obrix::test {

inline std::string upgrade_request(std::string_view host, uint16_t port) {
  // The key is fixed: the load client does not check the host's answer to it.
  return fmt::format(
      "GET /session HTTP/1.1\r\nHost: {0}:{1}\r\nOrigin: http://{0}:{1}\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
      host, port);
}

// Opcodes of the frames the tests send and look for.
inline constexpr unsigned char kBinaryFrame = 0x2;
inline constexpr unsigned char kPingFrame = 0x9;
inline constexpr unsigned char kPongFrame = 0xA;

// One binary message from the client (or, given its opcode, one control
// frame): masked, as every browser's is.
inline std::string client_frame(std::string_view payload, std::mt19937& random,
                                unsigned char opcode = kBinaryFrame) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  const std::size_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8 & 0xff);
    frame += static_cast<char>(n & 0xff);
  }
  const uint32_t mask = random();
  const char key[4] = {static_cast<char>(mask >> 24), static_cast<char>(mask >> 16), static_cast<char>(mask >> 8),
                       static_cast<char>(mask)};
  frame.append(key, 4);
  for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

// The host's frames (never masked), payloads appended in order. Control
// frames are skipped; a close frame sets closed(), pings are counted.
class FrameReader {
 public:
  void feed(std::string_view bytes, std::string& payloads) {
    pending_ += bytes;
    std::size_t at = 0;
    while (pending_.size() - at >= 2) {
      const auto b0 = static_cast<unsigned char>(pending_[at]);
      std::size_t length = static_cast<unsigned char>(pending_[at + 1]) & 0x7f;
      std::size_t header = 2;
      if (length == 126) {
        if (pending_.size() - at < 4) break;
        length = static_cast<unsigned char>(pending_[at + 2]) << 8 | static_cast<unsigned char>(pending_[at + 3]);
        header = 4;
      } else if (length == 127) {
        if (pending_.size() - at < 10) break;
        length = 0;
        for (int i = 2; i < 10; ++i) length = length << 8 | static_cast<unsigned char>(pending_[at + i]);
        header = 10;
      }
      if (pending_.size() - at < header + length) break;
      const int opcode = b0 & 0x0f;
      if (opcode <= 2) payloads.append(pending_, at + header, length);
      if (opcode == 8) closed_ = true;
      if (opcode == kPingFrame) ++pings_;
      at += header + length;
    }
    pending_.erase(0, at);
  }
  bool closed() const { return closed_; }
  int pings() const { return pings_; }

 private:
  std::string pending_;
  bool closed_ = false;
  int pings_ = 0;
};

}  // namespace obrix::test
