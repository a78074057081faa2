// A process out of descriptors, for tests: while the object lives, every
// descriptor the (lowered) soft limit allows is open, so the next open(2),
// socket or dup fails with EMFILE. The descriptors are closed and the limit
// put back when the object goes, or at release().
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace obrix::test {

class DescriptorsUsedUp {
 public:
  // `room`: how far above the highest descriptor open now the limit is
  // put, so that filling it costs little whatever the process's limit.
  explicit DescriptorsUsedUp(int room = 16) {
    if (::getrlimit(RLIMIT_NOFILE, &old_) != 0) throw std::runtime_error("getrlimit failed");
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) throw std::runtime_error("no descriptor to start from");
    ::close(probe);
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(probe + room);
    if (limit.rlim_cur > old_.rlim_cur) limit.rlim_cur = old_.rlim_cur;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit failed");
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE) break;
        release();
        throw std::runtime_error("filling the descriptors failed other than for want of them");
      }
      held_.push_back(fd);
    }
  }
  ~DescriptorsUsedUp() { release(); }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

  std::size_t held() const { return held_.size(); }
  void release() {
    for (const int fd : held_) ::close(fd);
    held_.clear();
    ::setrlimit(RLIMIT_NOFILE, &old_);
  }

 private:
  rlimit old_{};
  std::vector<int> held_;
};

}  // namespace obrix::test
