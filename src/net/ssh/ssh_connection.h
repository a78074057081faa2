// An SSH connection: libssh in server mode on the accepted socket, driven by
// the loop. libssh never blocks here: the session is non-blocking, and the
// loop calls it whenever the socket is readable (or writable while libssh
// has output waiting), as the front's ready set tells. libssh gets a
// descriptor of the socket of its own (a dup), and the ready set another,
// which stays in the set from key to key; the accepted socket's own is
// closed once they have theirs.
//
// The stages: key exchange, then authentication (the account's user-id and
// password, checked by the log-on dialog on its hashing worker, under its
// limits, while the reply waits; `new` with any password or none), then one session channel with a shell, with
// or without a pty. Only then does the caller's runtime channel hear from
// it: straight on at the main menu, or the sign-up dialog. Everything else a
// client may ask for (exec, subsystems, environment, X11 and agent
// forwarding, port forwarding, more channels) is refused.
//
// Until log-on there is no input, so the log-on idle time covers the key
// exchange and authentication: a client that says nothing, or stops
// half-way, is closed like any other connection.
#pragma once

#include "net/asio.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "host/accounts/logon.h"
#include "net/connection.h"
#include "net/ssh/ready_set.h"
#include "term/line_ends.h"

namespace net::ssh {

class SshFront;

class SshConnection final : public Connection, public ReadySet::Watcher {
 public:
  // channel: the runtime channel opened for it, or -1 when the host is full.
  SshConnection(Server& server, SshFront& front, boost::asio::ip::tcp::socket socket, int channel);
  ~SshConnection() override;

  struct WindowSize {
    int width;
    int height;
  };
  // The size the client's pty request (or its later changes) gave, if any.
  std::optional<WindowSize> window() const { return window_; }

 private:
  enum class Stage { kKeyExchange, kAuthenticating, kChecking, kAuthenticated, kShell };

  void begin_reading() override;
  void send(std::string_view text) override;
  void flush() override;
  bool writing() const override;
  bool host_busy() const override;
  void finish() override;
  void shut() override;
  void linger_expired() override;

  std::shared_ptr<SshConnection> self();
  void ready() override { drive(); }
  void drive();
  void drive_once(bool& again);
  void arm();
  bool handle_messages();
  void handle(ssh_message message);
  void authenticate(ssh_message message);
  void checked(const host::LogonVerdict& verdict);
  void request(ssh_message message);
  void open_session(ssh_message message);
  void start_shell();
  void write_channel();
  bool libssh_writing() const;
  // A text the client shows before log-on.
  void banner(std::string_view text);
  // Shows the text, then disconnects once libssh has written it.
  void hang_up_when_flushed(std::string_view text, std::string why);
  std::string error_text() const;

  static int on_data(ssh_session, ssh_channel, void* data, uint32_t size, int is_stderr, void* self);
  static void on_eof(ssh_session, ssh_channel, void* self);
  static void on_close(ssh_session, ssh_channel, void* self);

  SshFront& front_;
  boost::asio::ip::tcp::socket socket_;
  ssh_session session_ = nullptr;
  ssh_channel shell_ = nullptr;
  ssh_channel_callbacks_struct channel_callbacks_{};
  Stage stage_ = Stage::kKeyExchange;
  std::chrono::steady_clock::time_point check_started_;  // of the password check in progress
  int watch_fd_ = -1;          // the descriptor the front's ready set watches
  std::uint64_t watched_ = 0;  // its handle there
  bool driving_ = false;
  bool finished_ = false;
  bool full_ = false;           // no channel was free: refused once the client can hear why
  bool hang_up_flushed_ = false;  // disconnect once libssh's output is out
  std::string hang_up_reason_;
  bool caller_gone_ = false;    // the client closed the shell channel
  bool caller_eof_ = false;     // the client sends no more
  bool sign_up_ = false;
  std::string userid_;  // the account's, once the password was right
  ssh_message pending_ = nullptr;  // the password request whose answer waits
  uint64_t check_ = 0;              // the log-on dialog's check in progress
  int failures_ = 0;
  std::optional<WindowSize> window_;
  std::string incoming_;  // shell data libssh handed over, not yet taken
  std::string out_;       // the host's text for the shell, CR LF line ends
  term::EnterKeys enter_;
};

}  // namespace net::ssh
