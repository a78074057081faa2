// The host program's allocation hook: only a private anonymous mapping of
// exactly one hash's memory, made on a hashing worker's thread, is marked
// for huge pages, and one asked for at once (MAP_POPULATE) still comes
// with its pages in. What the kernel marked is read back from
// /proc/self/smaps (the "hg" flag), whatever transparent huge pages are set
// to on this machine.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/accounts/password_worker.h"

namespace {

constexpr std::size_t kHash = std::size_t{4} << 20;

struct Seen {
  bool found = false;
  bool marked = false;  // VmFlags holds "hg" (MADV_HUGEPAGE)
  std::size_t rss = 0;  // bytes resident
};

// The mapping that holds `address`. The kernel may have merged an unmarked
// one with a neighbour of the same kind, so it may be larger than asked.
Seen seen(void* address) {
  const auto at = reinterpret_cast<unsigned long>(address);
  std::ifstream smaps("/proc/self/smaps");
  Seen result;
  std::string line;
  bool in = false;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 &&
        line.find(':') > line.find(' ')) {
      if (in) break;
      in = start <= at && at < end;
      result.found = result.found || in;
    } else if (in && line.starts_with("Rss:")) {
      result.rss = std::stoul(line.substr(4)) * 1024;
    } else if (in && line.starts_with("VmFlags:")) {
      result.marked = (line + " ").find(" hg ") != std::string::npos;
    }
  }
  return result;
}

TEST(HashPages, OnlyOneHashsMemoryOnAHashingThreadIsMarked) {
  const int memfd = ::memfd_create("hash-pages-test", 0);
  ASSERT_GE(memfd, 0);
  ASSERT_EQ(::ftruncate(memfd, kHash), 0);
  const struct {
    const char* what;
    std::size_t thread;  // the thread's hash memory: 0 off the pool
    std::size_t length;
    int flags;
    int fd;
    bool marked;
  } cases[] = {
      {"a hash's memory, asked for at once", kHash, kHash,
       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, true},
      {"a hash's memory", kHash, kHash, MAP_PRIVATE | MAP_ANONYMOUS, -1, true},
      {"off the pool", 0, kHash, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, false},
      {"another size", kHash, kHash + 4096, MAP_PRIVATE | MAP_ANONYMOUS, -1, false},
      {"a cost below one huge page", 8192, 8192, MAP_PRIVATE | MAP_ANONYMOUS, -1, false},
      {"shared", kHash, kHash, MAP_SHARED | MAP_ANONYMOUS, -1, false},
      {"a file", kHash, kHash, MAP_PRIVATE, memfd, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::hash_memory_of_this_thread = c.thread;
    void* const p = ::mmap(nullptr, c.length, PROT_READ | PROT_WRITE, c.flags, c.fd, 0);
    host::hash_memory_of_this_thread = 0;
    ASSERT_NE(p, MAP_FAILED);
    static_cast<volatile char*>(p)[c.length - 1] = 1;  // writable to its end
    const Seen s = seen(p);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.marked, c.marked);
    // In at once, as asked: exactly, where the mark keeps the mapping apart.
    if ((c.flags & MAP_POPULATE) != 0) {
      if (c.marked) {
        EXPECT_EQ(s.rss, c.length);
      } else {
        EXPECT_GE(s.rss, c.length);
      }
    }
    ASSERT_EQ(::munmap(p, c.length), 0);
  }
  ::close(memfd);
}

TEST(HashPages, AFailedMappingSaysWhy) {
  for (const std::size_t thread : {std::size_t{0}, kHash}) {
    host::hash_memory_of_this_thread = thread;
    errno = 0;
    void* const p = ::mmap(nullptr, kHash, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                           1);  // an offset that is no page's
    host::hash_memory_of_this_thread = 0;
    EXPECT_EQ(p, MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
  }
}

}  // namespace
