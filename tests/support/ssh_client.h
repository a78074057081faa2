// A libssh client session for the tests of the SSH front end: blocking, on
// the test's thread.
#pragma once

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/loopback_client.h"

namespace obrix::test {

class SshClient {
 public:
  // timeout: seconds the client waits for any answer.
  SshClient(uint16_t port, const std::string& user, long timeout = 20)
      : session_(ssh_new()), port_(port) {
    const bool no_config = false;
    const int quiet = SSH_LOG_NOLOG;
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port_);
    ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no_config);
    ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
    connected_ = ssh_connect(session_) == SSH_OK;
  }
  ~SshClient() {
    if (channel_ != nullptr) ssh_channel_free(channel_);
    ssh_disconnect(session_);
    ssh_free(session_);
  }
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  bool connected() const { return connected_; }
  ssh_session session() { return session_; }

  // `new` needs no password; a session channel.
  bool open() { return ssh_userauth_none(session_, nullptr) == SSH_AUTH_SUCCESS && open_channel(); }
  // An account's password instead; a session channel.
  bool open(const std::string& password) {
    return ssh_userauth_password(session_, nullptr, password.c_str()) == SSH_AUTH_SUCCESS &&
           open_channel();
  }
  // Then a pty and a shell on it.
  bool start_shell() {
    return ssh_channel_request_pty_size(channel_, "xterm", 80, 24) == SSH_OK &&
           ssh_channel_request_shell(channel_) == SSH_OK;
  }
  bool shell() { return open() && start_shell(); }
  bool wait_for(const std::string& text) {
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < deadline;) {
      if (received_.find(text) != std::string::npos) return true;
      char buffer[4096];
      const int n = ssh_channel_read_timeout(channel_, buffer, sizeof buffer, 0, 100);
      if (n < 0 || (n == 0 && ssh_channel_is_eof(channel_))) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
  }
  // False once the host has gone.
  bool send(const std::string& bytes) {
    return ssh_channel_write(channel_, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  ssh_channel channel() { return channel_; }
  // What came so far is not looked at again.
  void forget() { received_.clear(); }

 private:
  bool open_channel() {
    channel_ = ssh_channel_new(session_);
    return channel_ != nullptr && ssh_channel_open_session(channel_) == SSH_OK;
  }

  ssh_session session_;
  unsigned int port_;
  ssh_channel channel_ = nullptr;
  bool connected_ = false;
  std::string received_;
};

}  // namespace obrix::test
