/*
 * Serves operator requests over a Unix socket on the io_context's loop. open() clears a leftover
 * socket file, binds, listens and starts accept(), which hands each caller to accepted() for the
 * checks on user and number. An admitted caller becomes a Peer that alternates between reading and
 * writing: read() fills input, serve() answers its whole lines through the handler, and write()
 * sends output before serve() looks again. A Peer lives through the shared pointers in its pending
 * operations, while ControlSocket keeps only weak ones. Nothing here is locked, so all of it has
 * to run on one thread at a time.
 */
#include "net/control/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "host/control/json.h"
#include "host/files/data_files.h"

namespace net {
namespace {

using boost::asio::local::stream_protocol;

// True when the peer is this process's user or root.
bool peer_allowed(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t size = sizeof cred;
  // The kernel recorded these credentials for the connection, so they do not rest on anything the
  // peer says. If they cannot be had, the peer is refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  uid = cred.uid;
  return cred.uid == ::geteuid() || cred.uid == 0;
}

}  // namespace

std::string control_error(std::string_view why) {
  return host::control::write_answer({{"ok", false}, {"error", std::string(why)}});
}

struct ControlSocket::Peer : std::enable_shared_from_this<Peer> {
  Peer(stream_protocol::socket s, const Handler& h)
      : socket(std::move(s)), timer(socket.get_executor()), handler(h) {}

  stream_protocol::socket socket;
  boost::asio::steady_timer timer;
  // Refers to the ControlSocket's own handler_. ControlSocket::close() marks the live peers gone,
  // and the completions below test that before they reach serve(), so the handler is not called
  // through this afterwards.
  const Handler& handler;
  std::array<char, 4096> chunk{};
  std::string input;
  std::string output;
  double tokens = kBurst;
  std::chrono::steady_clock::time_point refilled = std::chrono::steady_clock::now();
  bool gone = false;
  bool last = false;  // the answer being written is the last one

  void start() {
    arm();
    read();
  }

  // Called at the start and after each completed read or write. Setting a new expiry cancels the
  // earlier wait, which then completes with an error and does nothing, so only a full kIdle
  // without progress closes the peer.
  void arm() {
    timer.expires_after(kIdle);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
      if (!error) self->close();
    });
  }

  void close() {
    // Can be reached from the timer, from a failed read or write and from the ControlSocket, so a
    // repeat must do nothing. Closing aborts the pending operations, and as their handlers go, so
    // does the last ownership of the peer.
    if (gone) return;
    gone = true;
    boost::system::error_code ignored;
    timer.cancel();
    socket.close(ignored);
  }

  void read() {
    if (gone) return;
    socket.async_read_some(
        boost::asio::buffer(chunk),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
          if (error || self->gone) return self->close();
          self->arm();
          self->input.append(self->chunk.data(), n);
          self->serve();
        });
  }

  // Answers every whole line read so far, then writes; reads on once the
  // answers are out.
  void serve() {
    const auto now = std::chrono::steady_clock::now();
    // Refills by the time passed, up to the burst: 5 tokens and half a second give 5 + 20 * 0.5 =
    // 15, while after two seconds the 45 is cut to 20. Each request line costs one.
    tokens = std::min<double>(
        kBurst, tokens + kRate * std::chrono::duration<double>(now - refilled).count());
    refilled = now;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = input.find('\n', start);
      if (end == std::string::npos) break;
      // Counts a trailing carriage return but not the newline, so 4096 bytes pass and 4097 do not.
      // Answers already in output still go out ahead of the refusal.
      if (end - start > kMaxRequest)
        return finish(control_error("a request is at most 4096 bytes"));
      if (tokens < 1) return finish(control_error("too many requests; wait a moment"));
      tokens -= 1;
      // A view into input, good only until the erase after the loop.
      std::string_view line(input.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      output += handler(line);
      output.push_back('\n');
      start = end + 1;
    }
    input.erase(0, start);
    // What is left has no newline yet. Checking it here stops a peer from growing input without
    // end by never finishing a line.
    if (input.size() > kMaxRequest) return finish(control_error("a request is at most 4096 bytes"));
    // No output means no whole line had arrived. Otherwise the next read waits until the answers
    // are written, which holds back a peer that does not read them.
    if (output.empty()) return read();
    write();
  }

  void finish(std::string answer) {
    output += answer;
    output.push_back('\n');
    last = true;
    write();
  }

  void write() {
    // The operation refers to output without copying it, so output must not change until
    // completion; with no read pending meanwhile, nothing calls serve() to add to it.
    boost::asio::async_write(
        socket, boost::asio::buffer(output),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
          if (error || self->gone) return self->close();
          self->output.clear();
          if (self->last) {
            boost::system::error_code ignored;
            self->socket.shutdown(stream_protocol::socket::shutdown_send, ignored);
            return self->close();
          }
          self->arm();
          self->serve();  // lines that came with the last read
        });
  }
};

ControlSocket::ControlSocket(boost::asio::io_context& io, std::filesystem::path path,
                             host::Console& console, Handler handler)
    : acceptor_(io),
      path_(std::move(path)),
      console_(console),
      handler_(std::move(handler)) {}

bool ControlSocket::fits(const std::filesystem::path& data_dir) {
  // Strictly less, which leaves room for the terminating zero. open() makes the same test.
  return host::data_path(data_dir, host::kControlSocket).string().size() <
         sizeof(sockaddr_un::sun_path);
}

host::Result<std::unique_ptr<ControlSocket>> ControlSocket::open(
    boost::asio::io_context& io, const std::filesystem::path& data_dir, host::Console& console,
    Handler handler) {
  const std::filesystem::path path = host::data_path(data_dir, host::kControlSocket);
  const std::string name = path.string();
  if (name.size() >= sizeof(sockaddr_un::sun_path)) {
    return host::Status::error(
        fmt::format("{}: the path is too long for a socket (at most {} bytes)", name,
                    sizeof(sockaddr_un::sun_path) - 1));
  }
  // The caller holds the data directory's lock, so a socket found here was
  // left by a host that has died. Anything else stays, and so does the host.
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is seen as a link and refused, even when it
  // points to a socket.
  if (::lstat(name.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      return host::Status::error(
          fmt::format("{}: is not a socket this host made; remove it to start", name));
    }
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      return host::Status::error(
          fmt::format("{}: cannot remove the old socket: {}", name, std::strerror(errno)));
    }
  } else if (errno != ENOENT) {
    return host::Status::error(fmt::format("{}: {}", name, std::strerror(errno)));
  }
  std::unique_ptr<ControlSocket> control(new ControlSocket(io, path, console, std::move(handler)));
  boost::system::error_code error;
  control->acceptor_.open(stream_protocol(), error);
  if (!error) {
    // Made owner-only: no moment in which another user could connect.
    const mode_t saved = ::umask(0177);
    // The mask takes 0777 down to 0600. It belongs to the whole process, so it is put back
    // straight after the bind, whether that worked or not.
    control->acceptor_.bind(stream_protocol::endpoint(name), error);
    ::umask(saved);
  }
  if (!error) control->acceptor_.listen(kMaxPeers, error);
  if (error)
    return host::Status::error(fmt::format("{}: cannot listen: {}", name, error.message()));
  // Checks the result on disk instead of relying on the mask: any permission bit for group or
  // others stops the start.
  if (::lstat(name.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || (st.st_mode & 077) != 0) {
    return host::Status::error(fmt::format("{}: the socket is not owner-only", name));
  }
  // Remembers which file was made, so that close() can recognise it. On the error returns above
  // these are not yet set.
  control->device_ = st.st_dev;
  control->inode_ = st.st_ino;
  control->accept();
  return control;
}

ControlSocket::~ControlSocket() {
  close();
}

void ControlSocket::close() {
  if (closed_) return;
  // Set before the acceptor is closed, so that a completion arriving later ends the accept loop
  // and does not start another.
  closed_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  for (const auto& weak : peers_) {
    if (auto peer = weak.lock()) peer->close();
  }
  peers_.clear();
  // Only the socket this host made: never one another put in its place.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
    ::unlink(path_.c_str());
}

void ControlSocket::accept() {
  acceptor_.async_accept(
      [this](const boost::system::error_code& error, stream_protocol::socket socket) {
        // These two cases end the loop. After any other error the next accept is still started, so
        // one failed caller does not stop the service.
        if (closed_ || error == boost::asio::error::operation_aborted) return;
        if (!error) accepted(std::move(socket));
        accept();
      });
}

void ControlSocket::accepted(stream_protocol::socket socket) {
  uid_t uid = 0;
  if (!peer_allowed(socket.native_handle(), uid)) {
    // Another local user may try again and again: one line a minute.
    const auto now = std::chrono::steady_clock::now();
    // Counts the silent refusals too: after a line, five more within the minute and one after it
    // produce a line that says 6.
    ++refused_;
    if (now - last_refused_line_ >= std::chrono::minutes(1)) {
      console_.line(
          fmt::format("control socket: a caller of uid {} refused ({} since the last such line)",
                      uid, refused_));
      refused_ = 0;
      last_refused_line_ = now;
    }
    return;  // closed as it goes
  }
  // A finished peer does not report back; its weak pointer just expires. Clearing those first
  // means that only live peers count towards the limit.
  std::erase_if(peers_, [](const std::weak_ptr<Peer>& weak) { return weak.expired(); });
  if (static_cast<int>(peers_.size()) >= kMaxPeers) {
    boost::system::error_code ignored;
    // The busy answer is tried once, without waiting and without a SIGPIPE if the caller has left.
    // Its outcome is ignored, and the socket closes on return.
    socket.non_blocking(true, ignored);
    const std::string busy = control_error("too many operators at once") + "\n";
    (void)::send(socket.native_handle(), busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return;
  }
  // start() calls shared_from_this(), so the peer must already be owned by a shared pointer. After
  // this function returns, its pending operations own it.
  auto peer = std::make_shared<Peer>(std::move(socket), handler_);
  peers_.push_back(peer);
  peer->start();
}

}  // namespace net
