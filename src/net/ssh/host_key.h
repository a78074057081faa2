// The SSH host key: an Ed25519 key in the data directory, made at the first
// start and kept from then on, so players who noted its fingerprint can tell
// this host from an impostor.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "host/util/result.h"

struct ssh_key_struct;

namespace net::ssh {

class HostKey {
 public:
  explicit HostKey(ssh_key_struct* key);
  ~HostKey();
  HostKey(HostKey&& other) noexcept;
  HostKey& operator=(HostKey&& other) noexcept;
  HostKey(const HostKey&) = delete;
  HostKey& operator=(const HostKey&) = delete;

  // "SHA256:" and the base64 of the public key's SHA-256, as SSH clients
  // show it.
  const std::string& fingerprint() const { return fingerprint_; }
  // Gives up the key (to the library's listener, which frees it).
  ssh_key_struct* release();

 private:
  ssh_key_struct* key_;
  std::string fingerprint_;
};

// Reads data_dir/ssh_host_ed25519_key, or makes it when there is none: a new
// key is written to a temporary file of mode 0600 and linked into place, so
// an existing key is never overwritten and a half-written one is never
// found. A key file that others may read, that is not an Ed25519 private
// key, or that cannot be read is an error (the text names the file and what
// to do); the file is left as it is.
host::Result<HostKey> load_or_make_host_key(const std::filesystem::path& data_dir);

}  // namespace net::ssh
