// The operator's control socket: `control.sock` in the data directory, a
// Unix stream socket that only the host's own user (or root) may use, on
// the server's loop. One request a line, one answer a line, both JSON.
//
// Never followed through a link: a name that is not a socket stops the
// start. A socket left by a host that died is replaced, which is safe
// because the caller already holds the data directory's lock. The file is
// made with mode 0600 and removed when the socket closes (if it is still
// the one made).
//
// A peer is bounded: a request is at most kMaxRequest bytes, a peer may
// send kBurst requests at once and kRate a second after that, its answers
// are written before more of its requests are read, and one that says or
// reads nothing for kIdle is let go. Nothing a peer does blocks the loop.
#pragma once

#include "host/util/result.h"
#include "net/asio.h"

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/util/console.h"

namespace net {

class ControlSocket {
 public:
  // The answer to one request line (no line end in either).
  using Handler = std::function<std::string(std::string_view request)>;

  static constexpr std::size_t kMaxRequest = 4096;
  static constexpr int kBurst = 20;
  static constexpr int kRate = 20;
  static constexpr int kMaxPeers = 8;
  static constexpr std::chrono::seconds kIdle{30};

  // Whether data_dir/control.sock is short enough to be a socket's name
  // (a Unix socket's path has at most 107 bytes).
  static bool fits(const std::filesystem::path& data_dir);
  // Listens on data_dir/control.sock; an error text when that cannot be done.
  static host::Result<std::unique_ptr<ControlSocket>> open(boost::asio::io_context& io,
                                                           const std::filesystem::path& data_dir,
                                                           host::Console& console, Handler handler);
  ~ControlSocket();  // closes every peer and removes the file
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  // Stops accepting and lets every peer go (the host is stopping).
  void close();

  struct Peer;

 private:
  ControlSocket(boost::asio::io_context& io, std::filesystem::path path, host::Console& console,
                Handler handler);
  void accept();
  void accepted(boost::asio::local::stream_protocol::socket socket);

  boost::asio::local::stream_protocol::acceptor acceptor_;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  host::Console& console_;
  Handler handler_;
  std::vector<std::weak_ptr<Peer>> peers_;
  bool closed_ = false;
  int refused_ = 0;  // callers of another user since the last console line about them
  std::chrono::steady_clock::time_point last_refused_line_{};
};

// What a refused or failed request is answered: {"ok":false,"error":...}.
std::string control_error(std::string_view why);

}  // namespace net
