// Huge pages for the password hashes' memory. Argon2id at the host's cost
// fills 64 MiB a hash, which the password library maps afresh each time;
// on 4 KiB pages that is some 16,000 page faults a hash, most of its time
// when several workers hash at once. This program puts its own mmap in
// front of the C library's: a private anonymous mapping of exactly one
// hash's memory, made on a hashing worker's thread, is marked for
// transparent huge pages (madvise MADV_HUGEPAGE) before its pages are
// faulted in. Every other mapping, and
// every mapping on any other thread, is made as the C library makes it.
//
// Where huge pages cannot be had (transparent huge pages set to "never",
// a kernel without them), the mark does nothing and the hash runs on
// normal pages, as fast as without this file. The memory is the library's
// as before: it wipes and unmaps it itself.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string>

#include "hash_pages.h"
#include "host/accounts/password_worker.h"

namespace {

// Smaller mappings could not hold one huge page (2 MiB on x86-64).
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool hash_memory(std::size_t length, int flags, int fd) {
  const std::size_t wanted = host::hash_memory_of_this_thread;
  return wanted >= kHugePage && length == wanted && fd == -1 && (flags & MAP_ANONYMOUS) != 0 &&
         (flags & MAP_PRIVATE) != 0 && (flags & MAP_FIXED) == 0;
}

}  // namespace

namespace obrix {

std::string hash_pages_note() {
  // "always [madvise] never": the word in brackets is the setting.
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  std::getline(in, line);
  const auto open = line.find('['), close = line.find(']');
  const std::string setting =
      open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1) : "";
  if (setting == "always" || setting == "madvise") return ", hash memory on huge pages";
  return setting.empty()
             ? ", hash memory on normal pages (this kernel has no transparent huge pages)"
             : ", hash memory on normal pages (transparent huge pages are \"" + setting +
                   "\": \"madvise\" in /sys/kernel/mm/transparent_hugepage/enabled "
                   "makes log-ons faster)";
}

}  // namespace obrix

extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
  // The system call itself, as the C library's mmap makes it (which sets
  // errno and returns MAP_FAILED, (void*)-1, on failure).
  if (!hash_memory(length, flags, fd))
    return reinterpret_cast<void*>(::syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
  // The library asks for its pages at once (MAP_POPULATE), which would
  // fault them in as small pages before the mark: the mapping is made
  // without, marked, and then filled in as asked.
  void* const mapped = reinterpret_cast<void*>(
      ::syscall(SYS_mmap, addr, length, prot, flags & ~MAP_POPULATE, fd, offset));
  if (mapped == MAP_FAILED) return mapped;
  const int saved = errno;
  ::madvise(mapped, length, MADV_HUGEPAGE);  // a refusal leaves normal pages
  // Before Linux 5.14 there is no MADV_POPULATE_WRITE; the pages are then
  // faulted in as the hash first writes them.
  if ((flags & MAP_POPULATE) != 0 && (prot & PROT_WRITE) != 0)
    ::madvise(mapped, length, MADV_POPULATE_WRITE);
  errno = saved;
  return mapped;
}
