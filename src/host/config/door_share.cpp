/*
 * Lets several door processes work on one data directory by taking locks in a fixed order: the
 * turn, the shared data lock, the node's lock file and, later, the caller's. join takes the first
 * three and returns the object that owns them, with the turn still held; claim_caller adds the
 * fourth. From then on end_turn and hold_turn let go of the turn and take it back around work that
 * must not overlap with another door's. Each lock file carries its holder's pid, and a caller's
 * also the node, from which a refused door words its message.
 */
#include "host/config/door_share.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "host/files/data_files.h"
#include "host/util/userid.h"
#include "text/ascii.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::generic_category().message(error);
}

// The directory beneath data_dir, made when missing, never a link.
Result<int> open_door_directory(const fs::path& data_dir) {
  const int dir_fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    const int e = errno;
    return Status::error(e == ENOENT ? fmt::format("{}: no such data directory", data_dir.string())
                                     : fmt::format("{}: {}", data_dir.string(), reason(e)));
  }
  // EEXIST is no failure, since an earlier door may have made the directory; whether the name
  // really is a directory is settled by the openat below.
  if (::mkdirat(dir_fd, kDoorDirectory, 0755) != 0 && errno != EEXIST) {
    const int e = errno;
    ::close(dir_fd);
    return Status::error(
        fmt::format("{}: cannot be made: {}", (data_dir / kDoorDirectory).string(), reason(e)));
  }
  const int fd = ::openat(dir_fd, kDoorDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Saved before close, which may change errno; it is read only when fd is negative.
  const int e = errno;
  ::close(dir_fd);
  if (fd < 0) {
    return Status::error(
        fmt::format("{}: {}", (data_dir / kDoorDirectory).string(),
                    e == ENOTDIR || e == ELOOP ? "not a directory; refused" : reason(e).c_str()));
  }
  return fd;
}

Result<int> open_turn_file(int door_fd, const fs::path& shown) {
  // Without O_EXCL, so that each door opens the same file and their flocks meet on it. O_NONBLOCK
  // keeps the open from waiting on a special file, which the S_ISREG test then refuses.
  const int fd = ::openat(door_fd, kDoorTurnFile,
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The text is made before the close below, while errno still belongs to the failed open.
    std::string why =
        fmt::format("{}: {}", shown.string(),
                    fd < 0 && errno != ELOOP ? reason(errno) : "not a regular file; refused");
    if (fd >= 0) ::close(fd);
    return Status::error(std::move(why));
  }
  return fd;
}

// The pid at the start of a holder's line, "" when there is none.
std::string pid_of(const std::string& line) {
  return line.substr(0, line.find(' '));
}

// The node in a caller file's line, which claim_caller writes as pid, space, node: "4711 3" gives
// "3", and a line without a space gives "?".
std::string node_of(const std::string& line) {
  const auto space = line.find(' ');
  return space == std::string::npos ? std::string("?") : line.substr(space + 1);
}

}  // namespace

Result<std::unique_ptr<DoorShare>> DoorShare::join(const fs::path& data_dir, int node) {
  std::error_code ignored;
  fs::create_directories(data_dir, ignored);  // a failure is named by the open below
  const Result<int> door = open_door_directory(data_dir);
  if (!door.ok()) return door.status();
  const int door_fd = *door;
  const Result<int> turn = open_turn_file(door_fd, data_dir / kDoorDirectory / kDoorTurnFile);
  if (!turn.ok()) {
    ::close(door_fd);
    return turn.status();
  }
  const int turn_fd = *turn;
  // The turn first: a door that joins alone makes its start-up whole
  // before the next door can tell it is not alone.
  while (::flock(turn_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool alone = false;
  auto taken = DataLock::acquire_shared(data_dir, kDoorCommand, alone);
  if (auto* refused = taken.error()) {
    ::close(turn_fd);
    ::close(door_fd);
    return Status::error(*refused);
  }
  // From here the share owns both descriptors and the data lock, so the returns below leave the
  // clean-up to its destructor; the failures above had to close by hand.
  std::unique_ptr<DoorShare> share(new DoorShare(std::move(taken).value(), door_fd, turn_fd, node));
  share->first_ = alone;
  share->held_ = true;

  const fs::path door_dir = data_dir / kDoorDirectory;
  const std::string node_name = node_lock_name(node);
  auto node_lock = LockFile::take(door_fd, node_name, fmt::format("{}\n", ::getpid()),
                                  (door_dir / node_name).string());
  if (!node_lock.ok()) return node_lock.status();
  if (auto* held = std::get_if<LockFile::Held>(&*node_lock)) {
    return Status::error(fmt::format(
        "node {} is in use by another door (pid {}); one door per node", node, pid_of(held->line)));
  }
  share->node_lock_.emplace(std::get<LockFile>(std::move(*node_lock)));
  share->door_dir_ = door_dir;
  return share;
}

Status DoorShare::claim_caller(std::string_view userid, std::string_view name) {
  const std::string file = caller_lock_name(userid);
  auto taken = LockFile::take(door_fd_, file, fmt::format("{} {}\n", ::getpid(), node_),
                              (door_dir_ / file).string());
  if (!taken.ok()) return taken.status();
  if (auto* held = std::get_if<LockFile::Held>(&*taken)) {
    return Status::error(fmt::format("{} is already playing on node {}; one node at a time",
                                     name.empty() ? shown_userid(userid) : std::string(name),
                                     node_of(held->line)));
  }
  // Kept in the share, so the claim lasts until the destructor resets it.
  caller_lock_.emplace(std::get<LockFile>(std::move(*taken)));
  return Status::success();
}

DoorShare::DoorShare(DataLock data, int door_fd, int turn_fd, int node)
    : data_(std::move(data)), door_fd_(door_fd), turn_fd_(turn_fd), node_(node) {}

DoorShare::~DoorShare() {
  // The node and caller files go first, while the data directory is held.
  caller_lock_.reset();
  // data_ is a member and so is destroyed after this body, which is what keeps the data directory
  // held until both files are gone. Closing turn_fd_ also gives up a turn still held.
  node_lock_.reset();
  if (turn_fd_ >= 0) ::close(turn_fd_);
  if (door_fd_ >= 0) ::close(door_fd_);
}

// Turns do not nest: a second hold_turn does nothing, and one end_turn gives the turn up. When
// flock fails for good, held_ stays false and the matching end_turn does nothing.
void DoorShare::hold_turn() {
  if (held_) return;
  while (::flock(turn_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return;  // a descriptor that cannot be locked: nothing to wait for
  }
  held_ = true;
}

void DoorShare::end_turn() {
  if (!held_) return;
  ::flock(turn_fd_, LOCK_UN);
  held_ = false;
}

}  // namespace host
