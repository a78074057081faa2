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

#include "host/write_all.h"

namespace net::ssh {
namespace {

// An OpenSSH-format Ed25519 private key is about 400 bytes.
constexpr off_t kMaxKeyFile = 16 * 1024;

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
  volatile char* p = text;
  while (*p != '\0') *p++ = '\0';
  ssh_string_free_char(text);
}

std::variant<HostKey, std::string> load(const std::filesystem::path& path) {
  const std::string name = path.string();
  // O_NONBLOCK: a FIFO in its place must not hold the host up.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fmt::format("{}: cannot be read: {}", name, std::strerror(errno));
  struct stat st {};
  std::string text;
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = fmt::format("{}: cannot be read: {}", name, std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    problem = fmt::format("{}: not a regular file", name);
  } else if ((st.st_mode & 077) != 0) {
    problem = fmt::format("{}: others may read this private key (mode {:04o}); make it 0600 (chmod 600)", name,
                          st.st_mode & 07777);
  } else if (st.st_size > kMaxKeyFile) {
    problem = fmt::format("{}: too large to be a host key", name);
  } else {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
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
  if (problem.empty() && ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    problem = fmt::format("{}: not a private key without a passphrase; move it away and a new key is made", name);
  }
  if (!text.empty()) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  }
  if (!problem.empty()) {
    ssh_key_free(key);
    return problem;
  }
  if (ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
    ssh_key_free(key);
    return fmt::format("{}: not an Ed25519 key; move it away and a new key is made", name);
  }
  return HostKey(key);
}

// Makes a new key file. Returns an error text, or nothing when the key file
// now exists (made here, or by another host starting at the same moment).
std::optional<std::string> make(const std::filesystem::path& path) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) return "an SSH host key could not be made";
  char* text = nullptr;
  const int exported = ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text);
  ssh_key_free(key);
  if (exported != SSH_OK || text == nullptr) {
    drop_secret(text);
    return "an SSH host key could not be made";
  }
  const std::string name = path.string();
  const std::string temporary = fmt::format("{}.new-{}", name, ::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    drop_secret(text);
    return fmt::format("{}: cannot be written: {}", temporary, std::strerror(errno));
  }
  bool ok = ::fchmod(fd, 0600) == 0 && host::write_all(fd, text, std::strlen(text)) == 0 && ::fsync(fd) == 0;
  const int error = errno;
  drop_secret(text);
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return fmt::format("{}: cannot be written: {}", temporary, std::strerror(error));
  }
  // link() never replaces: a key that appeared meanwhile stays, and is used.
  const bool linked = ::link(temporary.c_str(), name.c_str()) == 0 || errno == EEXIST;
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (!linked) return fmt::format("{}: cannot be written: {}", name, std::strerror(link_error));
  const int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace

HostKey::HostKey(ssh_key_struct* key) : key_(key), fingerprint_(fingerprint_of(key)) {}

HostKey::~HostKey() { ssh_key_free(key_); }

HostKey::HostKey(HostKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), fingerprint_(std::move(other.fingerprint_)) {}

HostKey& HostKey::operator=(HostKey&& other) noexcept {
  if (this != &other) {
    ssh_key_free(key_);
    key_ = std::exchange(other.key_, nullptr);
    fingerprint_ = std::move(other.fingerprint_);
  }
  return *this;
}

ssh_key_struct* HostKey::release() { return std::exchange(key_, nullptr); }

std::variant<HostKey, std::string> load_or_make_host_key(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kHostKeyFile;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fmt::format("{}: cannot be read: {}", path.string(), std::strerror(errno));
    if (auto error = make(path)) return *error;
  }
  return load(path);
}

}  // namespace net::ssh
