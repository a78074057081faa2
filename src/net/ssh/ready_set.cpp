#include "net/ssh/ready_set.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace net::ssh {
namespace {

// Ready descriptors taken at one turn; more wait for the next (they stay
// ready: the set is level-triggered, and the wait is re-armed at once).
constexpr int kPerTurn = 64;

std::uint32_t events_of(bool read, bool write) {
  return (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
}

}  // namespace

host::Result<std::shared_ptr<ReadySet>> ReadySet::make(boost::asio::io_context& io) {
  const int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) {
    return host::Status::error(
        fmt::format("the SSH connections' wait set could not be made: {}", std::strerror(errno)));
  }
  return std::shared_ptr<ReadySet>(new ReadySet(io, fd));
}

ReadySet::ReadySet(boost::asio::io_context& io, int epoll_fd) : set_(io, epoll_fd) {
  ready_.reserve(kPerTurn);
}

ReadySet::~ReadySet() = default;

std::uint64_t ReadySet::add(int fd, std::weak_ptr<Watcher> watcher) {
  const std::uint64_t handle = next_++;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = handle;
  if (::epoll_ctl(set_.native_handle(), EPOLL_CTL_ADD, fd, &event) != 0) return 0;
  entries_.emplace(handle, Entry{fd, EPOLLIN, std::move(watcher)});
  arm();
  return handle;
}

void ReadySet::want(std::uint64_t handle, bool read, bool write) {
  const auto it = entries_.find(handle);
  if (it == entries_.end()) return;
  Entry& entry = it->second;
  const std::uint32_t events = events_of(read, write);
  if (events == entry.events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = handle;
  const int op = entry.events == 0 ? EPOLL_CTL_ADD : events == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
  // A refusal leaves the entry as the kernel has it; the connection's idle
  // time still ends it.
  if (::epoll_ctl(set_.native_handle(), op, entry.fd, &event) == 0) entry.events = events;
}

void ReadySet::remove(std::uint64_t handle) {
  const auto it = entries_.find(handle);
  if (it == entries_.end()) return;
  if (it->second.events != 0 && set_.is_open())
    ::epoll_ctl(set_.native_handle(), EPOLL_CTL_DEL, it->second.fd, nullptr);
  entries_.erase(it);
  if (entries_.empty() && set_.is_open()) {
    // No wait is left open with nothing to wait for: a loop that runs until
    // its work is done must not be held by an empty set.
    boost::system::error_code ignored;
    set_.cancel(ignored);
  }
}

void ReadySet::close() {
  entries_.clear();
  boost::system::error_code ignored;
  set_.close(ignored);
}

void ReadySet::arm() {
  if (armed_ || !set_.is_open()) return;
  armed_ = true;
  set_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                  [self = shared_from_this()](const boost::system::error_code& error) {
                    self->armed_ = false;
                    if (!error) self->turn();
                  });
}

void ReadySet::turn() {
  std::array<epoll_event, kPerTurn> events;
  int count = 0;
  do {
    count = ::epoll_wait(set_.native_handle(), events.data(), kPerTurn, 0);
  } while (count < 0 && errno == EINTR);
  // Each is taken before any is driven: driving one may end another.
  for (int i = 0; i < count; ++i) {
    const auto it = entries_.find(events[static_cast<std::size_t>(i)].data.u64);
    if (it == entries_.end()) continue;
    if (auto watcher = it->second.watcher.lock()) ready_.push_back(std::move(watcher));
  }
  for (const auto& watcher : ready_) watcher->ready();
  ready_.clear();  // its room stays: a turn takes no memory
  if (!entries_.empty()) arm();
}

}  // namespace net::ssh
