// A blocking loopback client for tests of the servers: it sends bytes and
// reads with a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace obrix::test {

// Deadlines only keep a broken server from hanging the test.
constexpr std::chrono::seconds kPatience{20};

class Client {
 public:
  // from: the loopback address to call from ("127.0.0.2", any of 127/8),
  // so that one test can be several callers' addresses.
  explicit Client(uint16_t port, int receive_buffer = 0, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // False once the server has gone.
  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads until `text` has arrived (true) or the server closed or the
  // deadline passed (false). Everything read is kept in received().
  bool wait_for(const std::string& text) {
    while (received_.find(text, scanned_) == std::string::npos) {
      if (!read_some()) return false;
    }
    scanned_ = received_.find(text, scanned_) + text.size();
    return true;
  }
  // Reads until the server closes the connection (true) or the deadline.
  bool wait_for_close() {
    while (read_some()) {
    }
    return closed_;
  }
  const std::string& received() const { return received_; }
  // True when the server has closed the connection (as far as read).
  bool closed() const { return closed_; }

  bool read_some() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && !closed_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return false;
      }
      received_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
  std::size_t scanned_ = 0;
};

}  // namespace obrix::test
