#include "net/ssh/ssh_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/server.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "host/accounts/account_store.h"
#include "host/accounts/logon.h"
#include "host/accounts/password_worker.h"
#include "host/catalogue/host_texts.h"
#include "net/server.h"
#include "net/ssh/ssh_front.h"

namespace net::ssh {
namespace {

// Passes over libssh in one turn of the loop before the others get theirs.
constexpr int kRounds = 16;
// Largest piece of output handed to libssh at once.
constexpr std::size_t kChunk = 32 * 1024;
// Shell data held between two passes; a client that sends more at once
// loses the rest, as the input backlog drops it anyway.
constexpr std::size_t kMaxIncoming = 64 * 1024;
// Room for shell data kept from one pass to the next. Typed keys come a few
// bytes at a time; a paste's buffer, once taken, is given back, so that a
// session that pasted once does not hold its largest paste while it is on.
constexpr std::size_t kKeptIncoming = 1024;

// libssh's callback interface answers a password at once, inside the
// library; its message interface lets the answer wait for the hashing
// worker. These accessors of that interface are marked deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const char* password_of(ssh_message message) { return ssh_message_auth_password(message); }
int pty_width(ssh_message message) { return ssh_message_channel_request_pty_width(message); }
int pty_height(ssh_message message) { return ssh_message_channel_request_pty_height(message); }
#pragma GCC diagnostic pop

std::optional<SshConnection::WindowSize> window_of(ssh_message message) {
  const int width = pty_width(message);
  const int height = pty_height(message);
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return std::nullopt;
  return SshConnection::WindowSize{width, height};
}

}  // namespace

SshConnection::SshConnection(Server& server, SshFront& front, boost::asio::ip::tcp::socket socket, int channel)
    : Connection(server, "ssh", remote_address(socket), remote_peer(socket), channel),
      front_(front),
      socket_(std::move(socket)) {}

SshConnection::~SshConnection() { shut(); }

std::shared_ptr<SshConnection> SshConnection::self() {
  return std::static_pointer_cast<SshConnection>(shared_from_this());
}

void SshConnection::begin_reading() {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);  // shared with libssh's descriptor
  socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  const int fd = ::fcntl(socket_.native_handle(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return end(fmt::format("the connection could not be handed to SSH: {}", std::strerror(errno)));
  session_ = ssh_new();
  if (session_ == nullptr) {
    ::close(fd);
    return end("the connection could not be handed to SSH: out of memory");
  }
  if (ssh_bind_accept_fd(front_.bind(), session_, fd) != SSH_OK) {
    const bool taken = ssh_get_fd(session_) == fd;  // freed with the session then
    if (!taken) ::close(fd);
    return end(fmt::format("the connection could not be handed to SSH: {}", ssh_get_error(front_.bind())));
  }
  ssh_set_blocking(session_, 0);
  ssh_set_auth_methods(session_, SSH_AUTH_METHOD_PASSWORD);
  // The ready set watches a descriptor of its own, which stays open until
  // the connection is shut, however early libssh closes its own: the set's
  // entry is never left on a closed descriptor's number that a new
  // connection may get. The accepted socket's descriptor goes first (it
  // would wake the loop for nothing at every key), so that a connection
  // never holds more than two.
  socket_.close(ignored);
  watch_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (watch_fd_ >= 0)
    watched_ = front_.ready_set().add(watch_fd_, std::static_pointer_cast<ReadySet::Watcher>(self()));
  if (watched_ == 0)
    return end(fmt::format("the connection could not be handed to SSH: {}", std::strerror(errno)));
  drive();
}

void SshConnection::drive() {
  if (ended() || session_ == nullptr || driving_) return;
  const auto keep = self();  // what a pass calls may end the connection
  driving_ = true;
  bool again = true;
  for (int round = 0; again && round < kRounds && !ended(); ++round) {
    again = false;
    drive_once(again);
  }
  driving_ = false;
  if (ended()) return;
  if (again) {
    // More to do, after the other connections have had their turn.
    boost::asio::post(server().io(), [keep] { keep->drive(); });
  }
  arm();
}

void SshConnection::drive_once(bool& again) {
  if (stage_ == Stage::kKeyExchange) {
    const int rc = ssh_handle_key_exchange(session_);
    if (rc == SSH_AGAIN) {
      if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) end("the caller left during the key exchange");
      return;
    }
    if (rc != SSH_OK) return end(fmt::format("key exchange failed: {}", error_text()));
    stage_ = Stage::kAuthenticating;
    spoke();  // its user may be typing a password now
  }
  write_channel();
  if (ended()) return;
  if (libssh_writing()) ssh_blocking_flush(session_, 0);
  // Every call into libssh may read from the socket; taking the messages
  // comes last, so nothing it read is left waiting for a readiness that
  // will not come again.
  if (handle_messages()) again = true;
  if (ended()) return;
  if (!incoming_.empty()) {
    std::string keys;
    enter_.fold(incoming_, keys);
    if (incoming_.capacity() > kKeptIncoming) {
      std::string().swap(incoming_);
    } else {
      incoming_.clear();
    }
    received(std::move(keys));
    if (ended()) return;
    // No second pass for a key: what is still in the socket makes the next
    // wait ready at once (Asio arms each wait afresh), so only what libssh
    // took in while the answer was written needs one.
    if (!incoming_.empty()) again = true;
  }
  if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
    return end(closing() ? close_reason() : std::string("the caller left"));
  }
  // A client answers the host's closing of the shell by closing it too and
  // then disconnects by itself: it is left to do so (the linger time bounds
  // the wait), so that it ends as a shell's client does.
  if (caller_gone_ && !finished_) return end(closing() ? close_reason() : std::string("the caller left"));
  if (caller_eof_ && !closing()) {
    // Nothing more will come, but what the host had to say still goes out.
    close_after("", "the caller left");
    if (ended()) return;
  }
  if (hang_up_flushed_ && !libssh_writing()) {
    ssh_disconnect(session_);
    return end(hang_up_reason_);
  }
  if (!out_.empty() && shell_ != nullptr && !libssh_writing() && ssh_channel_window_size(shell_) > 0) again = true;
  if (closing() && !writing()) drained();
}

void SshConnection::arm() {
  if (ended() || session_ == nullptr) return;
  // While a password's answer waits, nothing more is read: the client's
  // next requests wait in its socket, not in memory here.
  front_.ready_set().want(watched_, stage_ != Stage::kChecking, libssh_writing());
}

bool SshConnection::handle_messages() {
  bool any = false;
  while (!ended() && session_ != nullptr && stage_ != Stage::kChecking) {
    ssh_message message = ssh_message_get(session_);
    if (message == nullptr) break;
    any = true;
    handle(message);
  }
  return any;
}

void SshConnection::handle(ssh_message message) {
  switch (ssh_message_type(message)) {
    case SSH_REQUEST_AUTH:
      return authenticate(message);  // it keeps or frees the message
    case SSH_REQUEST_SERVICE: {
      const char* service = ssh_message_service_service(message);
      if (service != nullptr && std::strcmp(service, "ssh-userauth") == 0) {
        ssh_message_service_reply_success(message);
      } else {
        ssh_message_reply_default(message);
      }
      break;
    }
    case SSH_REQUEST_CHANNEL_OPEN:
      open_session(message);
      break;
    case SSH_REQUEST_CHANNEL:
      request(message);
      break;
    default:
      if (ssh_message_subtype(message) == SSH_GLOBAL_REQUEST_TCPIP_FORWARD) {
        line("refused a port forwarding request");
      }
      ssh_message_reply_default(message);
      break;
  }
  ssh_message_free(message);
}

void SshConnection::authenticate(ssh_message message) {
  if (stage_ != Stage::kAuthenticating || hang_up_flushed_) {
    ssh_message_reply_default(message);
    ssh_message_free(message);
    return;
  }
  if (full_) {
    ssh_message_free(message);
    const auto refusal = channel() == kTooManyFromAddress ? host::HostText::kTooManyFromAddress
                         : channel() == kTooManyLoggingOn ? host::HostText::kTooManyLoggingOn
                                                          : host::HostText::kHostFull;
    return hang_up_when_flushed(server().runtime().texts().text(refusal), close_reason());
  }
  const char* user = ssh_message_auth_user(message);
  const std::string_view userid = user != nullptr ? std::string_view(user) : std::string_view();
  const int method = ssh_message_subtype(message);
  if (host::asks_to_sign_up(userid) && (method == SSH_AUTH_METHOD_NONE || method == SSH_AUTH_METHOD_PASSWORD)) {
    sign_up_ = true;
    stage_ = Stage::kAuthenticated;
    ssh_message_auth_reply_success(message, 0);
    ssh_message_free(message);
    return;
  }
  if (method != SSH_AUTH_METHOD_PASSWORD) {
    ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
    ssh_message_reply_default(message);
    ssh_message_free(message);
    return;
  }
  const char* password = password_of(message);
  // A password attempt is the caller's doing, and the time the host takes
  // to check it (host_busy) is not the caller's idling: neither counts
  // towards the log-on idle time (the dialog's number of failed attempts
  // ends the connection all the same).
  active();
  check_started_ = std::chrono::steady_clock::now();
  stage_ = Stage::kChecking;
  pending_ = message;  // freed, its password wiped by libssh, once answered
  std::weak_ptr<SshConnection> weak = self();
  boost::asio::io_context& io = server().io();
  check_ = front_.logon().check_logon(
      server().runtime(), userid, host::Secret(password != nullptr ? password : ""), address(),
      [weak, &io](const host::LogonVerdict& verdict) {
        // Answered outside the runtime's tick that found the verdict.
        boost::asio::post(io, [weak, verdict] {
          if (auto connection = weak.lock()) connection->checked(verdict);
        });
      });
}

bool SshConnection::host_busy() const {
  // A check held back by the failed log-on limits may take minutes: past
  // the log-on idle time the caller is let go as at the telnet prompt.
  const auto limit = server().limits().logon_idle;
  return stage_ == Stage::kChecking && (limit.count() == 0 || std::chrono::steady_clock::now() - check_started_ < limit);
}

void SshConnection::checked(const host::LogonVerdict& verdict) {
  check_ = 0;
  if (ended() || stage_ != Stage::kChecking || pending_ == nullptr) return;
  ssh_message message = std::exchange(pending_, nullptr);
  active();
  if (verdict.ok) {
    userid_ = verdict.userid;
    stage_ = Stage::kAuthenticated;
    ssh_message_auth_reply_success(message, 0);
    ssh_message_free(message);
    return drive();
  }
  // The dialog's own words, shown by the client before it asks again.
  stage_ = Stage::kAuthenticating;
  if (++failures_ >= front_.logon().max_attempts()) {
    ssh_message_free(message);
    hang_up_when_flushed(
        verdict.answer + server().runtime().texts().text(host::HostText::kTooManyAttempts),
        "too many failed log-ons");
  } else {
    banner(verdict.answer);
    ssh_message_reply_default(message);
    ssh_message_free(message);
  }
  drive();
}

void SshConnection::open_session(ssh_message message) {
  const int type = ssh_message_subtype(message);
  if (type != SSH_CHANNEL_SESSION || stage_ != Stage::kAuthenticated || shell_ != nullptr) {
    if (type == SSH_CHANNEL_DIRECT_TCPIP || type == SSH_CHANNEL_FORWARDED_TCPIP) {
      line("refused a port forwarding request");
    }
    ssh_message_reply_default(message);
    return;
  }
  shell_ = ssh_message_channel_request_open_reply_accept(message);
  if (shell_ == nullptr) return end(fmt::format("the session channel could not be opened: {}", error_text()));
  channel_callbacks_ = {};
  channel_callbacks_.userdata = this;
  channel_callbacks_.channel_data_function = &SshConnection::on_data;
  channel_callbacks_.channel_eof_function = &SshConnection::on_eof;
  channel_callbacks_.channel_close_function = &SshConnection::on_close;
  ssh_callbacks_init(&channel_callbacks_);
  ssh_set_channel_callbacks(shell_, &channel_callbacks_);
}

void SshConnection::request(ssh_message message) {
  if (shell_ == nullptr || ssh_message_channel_request_channel(message) != shell_) {
    ssh_message_reply_default(message);
    return;
  }
  switch (ssh_message_subtype(message)) {
    case SSH_CHANNEL_REQUEST_PTY:
      if (stage_ != Stage::kAuthenticated) break;
      window_ = window_of(message);
      ssh_message_channel_request_reply_success(message);
      return;
    case SSH_CHANNEL_REQUEST_WINDOW_CHANGE:
      if (auto size = window_of(message)) window_ = size;
      ssh_message_channel_request_reply_success(message);  // answered only if asked for
      return;
    case SSH_CHANNEL_REQUEST_SHELL:
      if (stage_ != Stage::kAuthenticated) break;
      ssh_message_channel_request_reply_success(message);
      return start_shell();
    case SSH_CHANNEL_REQUEST_EXEC:
      line("refused a command (exec) request");
      break;
    case SSH_CHANNEL_REQUEST_SUBSYSTEM:
      line("refused a subsystem request");
      break;
    default:
      break;  // environment, X11, agent forwarding, signals, ...
  }
  ssh_message_reply_default(message);
}

void SshConnection::start_shell() {
  stage_ = Stage::kShell;
  out_.clear();  // the log-on dialog's greeting: this caller has logged on already
  host::Runtime& rt = server().runtime();
  if (sign_up_) {
    front_.logon().sign_up(rt, channel());
  } else if (rt.user_online(userid_)) {
    line(fmt::format("log-on refused: {} is already logged on", userid_));
    return close_after(rt.texts().text(host::HostText::kAlreadyLoggedOn),
                       "log-on refused: the user-id is already logged on");
  } else {
    line(fmt::format("{} logged on", userid_));
    rt.log_on(channel(), userid_);
  }
  deliver();
}

void SshConnection::send(std::string_view text) {
  // Before the shell there is no one to read the text; after the shell is
  // closed, no way to.
  if (stage_ != Stage::kShell || finished_) return;
  term::append_crlf(text, out_);
}

void SshConnection::flush() {
  if (stage_ != Stage::kShell || session_ == nullptr) return;
  if (past_output_bound(out_.size())) return;
  write_channel();
  if (!driving_) arm();
}

void SshConnection::write_channel() {
  if (shell_ == nullptr || session_ == nullptr || finished_) return;
  // libssh is handed one piece at a time, when it has written the last:
  // what the client does not read stays here, where the bound sees it.
  while (!out_.empty() && !libssh_writing()) {
    const uint32_t window = ssh_channel_window_size(shell_);
    if (window == 0) break;
    const std::size_t size = std::min<std::size_t>({out_.size(), window, kChunk});
    const int written = ssh_channel_write(shell_, out_.data(), static_cast<uint32_t>(size));
    if (written == SSH_ERROR) return end(fmt::format("write failed: {}", error_text()));
    if (written <= 0) break;
    out_.erase(0, static_cast<std::size_t>(written));
  }
}

bool SshConnection::libssh_writing() const {
  return session_ != nullptr && (ssh_get_status(session_) & SSH_WRITE_PENDING) != 0;
}

bool SshConnection::writing() const { return !out_.empty() || libssh_writing(); }

void SshConnection::banner(std::string_view text) {
  if (text.empty() || session_ == nullptr) return;
  const std::string copy(text);
  if (ssh_string message = ssh_string_from_char(copy.c_str())) {
    ssh_send_issue_banner(session_, message);
    ssh_string_free(message);
  }
}

void SshConnection::hang_up_when_flushed(std::string_view text, std::string why) {
  banner(text);
  hang_up_flushed_ = true;
  hang_up_reason_ = std::move(why);
}

void SshConnection::finish() {
  if (full_) return;
  if (channel() < 0) {
    // Told once the client can hear it: at its first log-on attempt.
    full_ = true;
    return;
  }
  if (finished_) return;
  finished_ = true;
  if (stage_ == Stage::kShell && shell_ != nullptr && session_ != nullptr) {
    // The caller's client ends when the channel closes; reading on notices.
    ssh_channel_request_send_exit_status(shell_, 0);
    ssh_channel_send_eof(shell_);
    ssh_channel_close(shell_);
    if (!driving_) arm();
    return;
  }
  // Before a shell there is no terminal to show a goodbye.
  if (session_ != nullptr) ssh_disconnect(session_);
  end(close_reason());
}

void SshConnection::linger_expired() {
  // The client's answer to the closed shell (its own close, its
  // disconnect) may wait in the socket behind this timer: read it first.
  // A client cut off before it has closed ends with an error where a shell
  // would have let it end cleanly.
  drive();
  if (!ended()) Connection::linger_expired();
}

void SshConnection::shut() {
  if (watched_ != 0) {
    front_.ready_set().remove(watched_);  // before libssh closes the descriptor
    watched_ = 0;
  }
  if (check_ != 0) {
    front_.logon().cancel_check(check_);
    check_ = 0;
  }
  if (pending_ != nullptr) {
    ssh_message_free(pending_);
    pending_ = nullptr;
  }
  if (session_ != nullptr) {
    // What libssh still holds (the shell's exit status and close, a
    // refusal's banner) goes out if the socket takes it now: its disconnect
    // closes the descriptor without waiting for a non-blocking write.
    if (libssh_writing()) ssh_blocking_flush(session_, 0);
    ssh_disconnect(session_);
    ssh_free(session_);  // closes libssh's descriptor, frees the channel
    session_ = nullptr;
    shell_ = nullptr;
  }
  if (watch_fd_ >= 0) {
    ::shutdown(watch_fd_, SHUT_RDWR);
    ::close(watch_fd_);
    watch_fd_ = -1;
  }
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

std::string SshConnection::error_text() const {
  return session_ != nullptr ? std::string(ssh_get_error(session_)) : std::string();
}

int SshConnection::on_data(ssh_session, ssh_channel, void* data, uint32_t size, int is_stderr, void* self) {
  auto& connection = *static_cast<SshConnection*>(self);
  // Data before the shell request is no one's keys: the runtime channel is
  // not the caller's until the shell starts.
  if (is_stderr == 0 && connection.stage_ == Stage::kShell && connection.incoming_.size() < kMaxIncoming) {
    const std::size_t room = kMaxIncoming - connection.incoming_.size();
    connection.incoming_.append(static_cast<const char*>(data), std::min<std::size_t>(size, room));
  }
  return static_cast<int>(size);
}

void SshConnection::on_eof(ssh_session, ssh_channel, void* self) { static_cast<SshConnection*>(self)->caller_eof_ = true; }

void SshConnection::on_close(ssh_session, ssh_channel, void* self) {
  static_cast<SshConnection*>(self)->caller_gone_ = true;
}

}  // namespace net::ssh
