#include "door_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "host/util/write_all.h"
#include "net/telnet/telnet_codec.h"
#include "term/key_filter.h"
#include "term/line_ends.h"
#include "terminal.h"

namespace obrix {
namespace {

// A caller whose socket takes nothing for this long has gone, whatever the
// socket says.
constexpr int kWriteWaitMilliseconds = 60 * 1000;

class StandardIoLink final : public DoorLink {
 public:
  bool read(std::string& keys, int wait_ms) override {
    return keys_.read(STDIN_FILENO, keys, wait_ms);
  }

  bool write(std::string_view text) override {
    out_.clear();
    term::append_crlf(text, out_);
    return host::write_all(STDOUT_FILENO, out_.data(), out_.size()) == 0;
  }

 private:
  TerminalKeys keys_;
  std::string out_;
};

class TelnetLink final : public DoorLink {
 public:
  explicit TelnetLink(int fd) : fd_(fd), codec_(net::TelnetCodec::Options::kTaken) {}
  // The descriptor is this process's only: closing it leaves the board's
  // connection as it was.
  ~TelnetLink() override { ::close(fd_); }

  bool read(std::string& keys, int wait_ms) override {
    pollfd in{fd_, POLLIN, 0};
    const int ready = poll(&in, 1, wait_ms);
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    const auto now = std::chrono::steady_clock::now();
    term::expire_if_stale(filter_, last_read_, now);
    last_read_ = now;
    typed_.clear();
    codec_.receive(std::string_view(buffer, static_cast<std::size_t>(n)), typed_);
    filter_.feed(typed_, keys);
    return true;
  }

  bool write(std::string_view text) override {
    codec_.send(text);
    const std::string wire = codec_.take_wire();
    std::size_t done = 0;
    while (done < wire.size()) {
      // MSG_NOSIGNAL: a caller who has gone is a failed write, not SIGPIPE.
      const ssize_t n = ::send(fd_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The board may have left the socket non-blocking; its flags are the
      // board's too, so they stay as they are and the door waits instead.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd out{fd_, POLLOUT, 0};
        if (poll(&out, 1, kWriteWaitMilliseconds) > 0 && (out.revents & POLLOUT) != 0) continue;
      }
      return false;
    }
    return true;
  }

 private:
  int fd_;
  net::TelnetCodec codec_;
  term::KeyFilter filter_;
  std::chrono::steady_clock::time_point last_read_;
  std::string typed_;
};

}  // namespace

std::unique_ptr<DoorLink> standard_io_link() {
  return std::make_unique<StandardIoLink>();
}

std::unique_ptr<DoorLink> telnet_link(int fd) {
  return std::make_unique<TelnetLink>(fd);
}

}  // namespace obrix
