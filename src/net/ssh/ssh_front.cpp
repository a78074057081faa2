#include "net/ssh/ssh_front.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <fmt/format.h>

#include <utility>

#include "net/server.h"
#include "net/ssh/host_key.h"
#include "net/ssh/ready_set.h"
#include "net/ssh/ssh_connection.h"

namespace net::ssh {
namespace {

// Written out, so that nothing else (a system configuration file, a later
// default) can add to them, and without any algorithm built on SHA-1 or
// CBC. The key exchange runs on the loop that serves every player, so only
// the elliptic-curve exchanges that cost about a millisecond of it are
// offered: the finite-field groups cost 5 (group14), 24 (group16) and 160
// (group18) milliseconds of the loop per connection, and the larger NIST
// curves two to four times the small one's. This library has no
// post-quantum hybrid.
constexpr const char* kKeyExchange =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256";
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,"
    "aes128-ctr";
constexpr const char* kMacs = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";
constexpr const char* kHostKeyAlgorithms = "ssh-ed25519";
// What the host calls itself in the first line it sends.
constexpr const char* kVersion = "OBRIX";

}  // namespace

SshFront::SshFront(Server& server, host::Logon& logon) : server_(server), logon_(logon) {}

SshFront::~SshFront() {
  if (ready_) ready_->close();
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

host::Result<std::unique_ptr<SshFront>> SshFront::open(Server& server, host::Logon& logon,
                                                       const std::filesystem::path& data_dir) {
  auto key = load_or_make_host_key(data_dir);
  if (auto* error = key.error()) return host::Status::error(*error);
  HostKey& host_key = key.value();

  std::unique_ptr<SshFront> front(new SshFront(server, logon));
  front->fingerprint_ = host_key.fingerprint();
  auto ready = ReadySet::make(server.io());
  if (auto* error = ready.error()) return host::Status::error(*error);
  front->ready_ = std::move(ready).value();
  front->bind_ = ssh_bind_new();
  if (front->bind_ == nullptr)
    return host::Status::error("the SSH listener could not be set up: out of memory");
  ssh_bind bind = front->bind_;
  const bool no_config = false;
  const int quiet = SSH_LOG_NOLOG;
  struct Setting {
    ssh_bind_options_e option;
    const void* value;
  };
  const Setting settings[] = {
      {SSH_BIND_OPTIONS_PROCESS_CONFIG, &no_config},
      {SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet},
      {SSH_BIND_OPTIONS_BANNER, kVersion},
      {SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchange},
      {SSH_BIND_OPTIONS_CIPHERS_C_S, kCiphers},
      {SSH_BIND_OPTIONS_CIPHERS_S_C, kCiphers},
      {SSH_BIND_OPTIONS_HMAC_C_S, kMacs},
      {SSH_BIND_OPTIONS_HMAC_S_C, kMacs},
      {SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kHostKeyAlgorithms},
  };
  for (const Setting& setting : settings) {
    if (ssh_bind_options_set(bind, setting.option, setting.value) != SSH_OK) {
      return host::Status::error(
          fmt::format("the SSH listener could not be set up: {}", ssh_get_error(bind)));
    }
  }
  // The listener owns the key from here on.
  ssh_key raw = host_key.release();
  if (ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, raw) != SSH_OK) {
    ssh_key_free(raw);
    return host::Status::error(
        fmt::format("the SSH listener could not take the host key: {}", ssh_get_error(bind)));
  }
  return front;
}

void SshFront::accepted(boost::asio::ip::tcp::socket socket) {
  const int channel = server_.open_channel(remote_address(socket));
  server_.attach(std::make_shared<SshConnection>(server_, *this, std::move(socket), channel));
}

}  // namespace net::ssh
