/*
 * Carries one command to a running host over the Unix socket in its data directory, and turns the
 * reply into output and an exit status. A connection is first found and vetted, then one line of
 * JSON goes out and one line comes back, and the connection is closed. The probe for a serving
 * host makes the same connection but sends nothing, which lets the account commands choose between
 * asking the host and changing the files themselves.
 */
#include "control_client.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include "host/control/json.h"
#include "host/files/data_files.h"
#include "host/util/result.h"
#include "net/control/control_socket.h"

namespace obrix {
namespace {

// One limit for the whole answer, 15 seconds counted from the end of sending, not a fresh wait for
// each read.
constexpr int kAnswerMillis = 15000;
constexpr std::size_t kAnswerMax = 4 << 20;

// A connected socket to the host, -1 when none serves, or what else is wrong.
host::Result<int> connect_host(const std::filesystem::path& data_dir) {
  // The caller owns a returned descriptor and must close it. A result of -1 is a success value, so
  // callers test both ok() and the sign.
  const std::string path = host::data_path(data_dir, host::kControlSocket).string();
  if (!net::ControlSocket::fits(data_dir)) {
    // A host serving here has no live console either: say so, rather than
    // that none serves.
    return host::Status::error(
        path + ": the path is too long for a socket; the live commands cannot reach a host here");
  }
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link fails the socket test below instead of
  // being followed.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  // Only a socket of this user's or root's: never through a link.
  if (!S_ISSOCK(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0)) {
    return host::Status::error(path + ": not the host's control socket");
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The added 1 copies the terminating zero. memcpy checks no bounds, so the fits test has to come
  // first.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return host::Status::error(std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved at once, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Refused means a socket file with no listener behind it; ENOENT means the file went away
    // after lstat. Both count as no host serving.
    if (error != ECONNREFUSED && error != ENOENT)
      return host::Status::error(path + ": " + std::strerror(error));
    return -1;
  }
  return fd;
}

// The host's answer line, or why there is none.
host::Result<std::string> ask_host(int fd, const std::string& request) {
  const std::string line = request + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    // Without MSG_NOSIGNAL, a host that closed its end would kill this process with SIGPIPE
    // instead of giving an error to report. send may take only part of the line, hence the loop.
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return host::Status::error("the host closed the control socket");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMillis);
  for (;;) {
    const std::size_t end = answer.find('\n');
    // The newline ends the answer; it and anything after it are dropped.
    if (end != std::string::npos) return answer.substr(0, end);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Must return at zero, since a zero SO_RCVTIMEO means waiting without limit. With 10800 ms
    // left, the timeout below is 10 s and 800000 µs.
    if (left.count() <= 0) return host::Status::error("the host did not answer");
    // One blocking read at a time, bounded by what is left of the wait.
    const timeval wait{static_cast<time_t>(left.count() / 1000),
                       static_cast<suseconds_t>(left.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return host::Status::error("the host did not answer");
    // Zero is the host closing before it sent a newline. The size is tested before the chunk is
    // added, so an answer may pass the limit by up to one chunk.
    if (n <= 0 || answer.size() > kAnswerMax) {
      return host::Status::error("the host closed the control socket without an answer");
    }
    answer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

// False also when the connection failed with an error, whose text is dropped; a caller that then
// changes files still has to take the lock.
bool host_serving(const std::filesystem::path& data_dir) {
  const host::Result<int> fd = connect_host(data_dir);
  if (!fd.ok() || *fd < 0) return false;
  ::close(*fd);
  return true;
}

int control(const std::filesystem::path& data_dir, const std::string& command, ControlFields fields,
            bool json) {
  const host::Result<int> connected = connect_host(data_dir);
  if (!connected.ok() || *connected < 0) {
    const std::string why =
        connected.ok() ? "no host is serving " + data_dir.string() : connected.message();
    std::fprintf(stderr, "obrix-host: %s\n", why.c_str());
    return 1;
  }
  const int fd = *connected;
  host::control::Json request = {{"command", command}};
  if (!json) request["format"] = "text";
  // Set last, so a field named like an earlier member replaces it.
  for (const auto& [key, value] : fields) request[key] = value;
  const host::Result<std::string> answer = ask_host(fd, host::control::write_json(request));
  ::close(fd);
  if (!answer.ok()) {
    std::fprintf(stderr, "obrix-host: %s\n", answer.message().c_str());
    return 1;
  }
  // Judged on the raw bytes, which lets JSON output pass through unparsed. The line must begin
  // exactly so: a space after the colon would count as failure.
  const bool ok = answer->rfind("{\"ok\":true", 0) == 0;
  if (json) {
    std::printf("%s\n", answer->c_str());
    return ok ? 0 : 1;
  }
  const auto parsed = host::control::parse_flat(*answer);
  if (!parsed.ok()) {
    std::fprintf(stderr, "obrix-host: the host's answer could not be read: %s\n",
                 parsed.message().c_str());
    return 1;
  }
  const host::control::FlatObject& members = *parsed;
  if (!ok) {
    std::fprintf(stderr, "obrix-host: %s\n",
                 std::string(host::control::text_of(members, "error")).c_str());
    return 1;
  }
  // fputs adds no newline, so the text has to bring its own line ends.
  std::fputs(std::string(host::control::text_of(members, "text")).c_str(), stdout);
  return 0;
}

}  // namespace obrix
