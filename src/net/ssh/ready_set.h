// The SSH connections' descriptors in one epoll set of their own, level-
// triggered, which the loop waits on as one descriptor: once a turn the set
// says which connections are ready, and each is driven. A connection's
// descriptor stays in the set from key to key, so no key re-arms it (Asio
// re-arms each wait afresh, a system call a key); the set changes only when
// what a connection waits for does (output waiting in libssh, a password
// being checked), and the outer wait is re-armed once a turn, not once a
// connection.
#pragma once

#include "net/asio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/util/result.h"

namespace net::ssh {

class ReadySet : public std::enable_shared_from_this<ReadySet> {
 public:
  // What is driven when its descriptor is ready.
  class Watcher {
   public:
    virtual void ready() = 0;

   protected:
    ~Watcher() = default;
  };

  // The set, or why it cannot be made (no descriptors left).
  static host::Result<std::shared_ptr<ReadySet>> make(boost::asio::io_context& io);
  ~ReadySet();
  ReadySet(const ReadySet&) = delete;
  ReadySet& operator=(const ReadySet&) = delete;

  // Watches fd for `watcher` (waiting to read at first): its handle in the
  // set, or 0 with errno set when the kernel refused it.
  std::uint64_t add(int fd, std::weak_ptr<Watcher> watcher);
  // What the handle's descriptor is waited for; neither takes it out of the
  // set until it is wanted again (a hung-up descriptor would otherwise be
  // ready at every turn). Changes the set only when the wish changes.
  void want(std::uint64_t handle, bool read, bool write);
  // Takes the descriptor out, before it is closed.
  void remove(std::uint64_t handle);
  // Stops waiting; what is still watched is no more driven.
  void close();

 private:
  explicit ReadySet(boost::asio::io_context& io, int epoll_fd);
  void arm();
  void turn();

  struct Entry {
    int fd;
    std::uint32_t events;  // 0: out of the set for now
    std::weak_ptr<Watcher> watcher;
  };
  boost::asio::posix::stream_descriptor set_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::vector<std::shared_ptr<Watcher>> ready_;  // this turn's, kept while they are driven
  std::uint64_t next_ = 1;
  bool armed_ = false;
};

}  // namespace net::ssh
