/*
 * Finds or makes the host's Ed25519 key and hands it out in a move-only owner.
 * load_or_make_host_key() calls make() only when the path is absent, then reads the file through
 * load() in either case, so a fresh key passes the same checks as an old one. The private key's
 * text is overwritten in memory on both paths before its buffer is given back.
 */
#include "net/ssh/host_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "host/files/data_files.h"
#include "host/util/replace_file.h"
#include "host/util/status.h"

namespace net::ssh {
namespace {

// An OpenSSH-format Ed25519 private key is about 400 bytes.
constexpr off_t kMaxKeyFile = 16 * 1024;

// Returns an empty string when the library fails. The hash and the text belong to the library and
// each goes back through its own function, the text only after it has been copied.
std::string fingerprint_of(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t size = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &size) != SSH_OK) return {};
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, size);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return {};
  std::string fingerprint(text);
  ssh_string_free_char(text);
  return fingerprint;
}

// Wipes and frees a private key's text from the library.
void drop_secret(char* text) {
  if (text == nullptr) return;
  // Through a volatile pointer the compiler may not leave out writes to memory that is about to be
  // freed.
  volatile char* p = text;
  while (*p != '\0') *p++ = '\0';
  ssh_string_free_char(text);
}

host::Result<HostKey> load(const std::filesystem::path& path) {
  const std::string name = path.string();
  // O_NONBLOCK: a FIFO in its place must not hold the host up.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return host::Status::error(fmt::format("{}: cannot be read: {}", name, std::strerror(errno)));
  struct stat st {};
  std::string text;
  std::string problem;
  // The open descriptor is examined, not the path, so the file checked is the file read even if
  // the name is replaced meanwhile. The first check to fail sets problem, and the later steps are
  // skipped.
  if (::fstat(fd, &st) != 0) {
    problem = fmt::format("{}: cannot be read: {}", name, std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    // Any permission bit for group or others refuses the file: 0640 & 077 is 040, while 0600 & 077
    // is 0.
    problem = fmt::format("{}: not a regular file", name);
  } else if ((st.st_mode & 077) != 0) {
    problem = fmt::format("{}: others may read this private key (mode {:04o}); make it 0600 (chmod 600)", name,
                          st.st_mode & 07777);
  } else if (st.st_size > kMaxKeyFile) {
    problem = fmt::format("{}: too large to be a host key", name);
  } else {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // One read may return less than asked, so it repeats until the size from fstat() is reached.
    // An interrupted call is retried; a 0 before that size means the file was cut short.
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        problem = fmt::format("{}: cannot be read: {}", name, n < 0 ? std::strerror(errno) : "it shrank");
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  ssh_key key = nullptr;
  // No passphrase and no callback to ask for one are given, so an encrypted key fails here.
  if (problem.empty() && ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    problem = fmt::format("{}: not a private key without a passphrase; move it away and a new key is made", name);
  }
  // Done before any return below, so the text is wiped whether or not the key was accepted.
  if (!text.empty()) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  }
  if (!problem.empty()) {
    // The key is still null when the import was never reached; ssh_key_free() accepts that.
    ssh_key_free(key);
    return host::Status::error(problem);
  }
  if (ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
    ssh_key_free(key);
    return host::Status::error(
        fmt::format("{}: not an Ed25519 key; move it away and a new key is made", name));
  }
  return HostKey(key);
}

// Makes a new key file. Returns an error text, or nothing when the key file
// now exists (made here, or by another host starting at the same moment).
host::Status make(const std::filesystem::path& path) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK)
    return host::Status::error("an SSH host key could not be made");
  char* text = nullptr;
  const int exported = ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text);
  ssh_key_free(key);
  if (exported != SSH_OK || text == nullptr) {
    drop_secret(text);
    return host::Status::error("an SSH host key could not be made");
  }
  // A key that appeared meanwhile stays, and is used.
  const int error = host::replace_file(path, text, 0600, host::Existing::kKeep);
  // The result is already kept in error, so the text can go whether or not the file was written.
  drop_secret(text);
  if (error != 0)
    return host::Status::error(
        fmt::format("{}: cannot be written: {}", path.string(), std::strerror(error)));
  return host::Status::success();
}

}  // namespace

// Takes ownership of the key; the fingerprint is worked out once, here.
HostKey::HostKey(ssh_key_struct* key) : key_(key), fingerprint_(fingerprint_of(key)) {}

HostKey::~HostKey() { ssh_key_free(key_); }

// The source is left with a null key, so its destructor frees nothing.
HostKey::HostKey(HostKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), fingerprint_(std::move(other.fingerprint_)) {}

HostKey& HostKey::operator=(HostKey&& other) noexcept {
  // Without this test a self-move would free the very key it is about to keep.
  if (this != &other) {
    ssh_key_free(key_);
    key_ = std::exchange(other.key_, nullptr);
    fingerprint_ = std::move(other.fingerprint_);
  }
  return *this;
}

// The caller must free the key from now on; the fingerprint stays readable.
ssh_key_struct* HostKey::release() { return std::exchange(key_, nullptr); }

host::Result<HostKey> load_or_make_host_key(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = host::data_path(data_dir, host::kHostKeyFile);
  struct stat st {};
  // lstat() does not follow links, so a dangling symbolic link counts as present: no key is made,
  // and load() reports that it cannot be read.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT)
      return host::Status::error(
          fmt::format("{}: cannot be read: {}", path.string(), std::strerror(errno)));
    if (auto error = make(path); !error.ok()) return host::Status::error(error.message());
  }
  return load(path);
}

}  // namespace net::ssh
