// Linked only into hashing_pool_kept_bench: what the hashing pool would do
// if each worker kept one hash's memory from hash to hash instead of having
// it mapped, faulted in, zeroed and unmapped at every hash, as the
// password library does. The library maps that memory with mmap(2) and
// unmaps it with munmap(2); this program puts its own pair in front of the
// C library's. A request for exactly one hash's memory (the host's cost,
// 64 MiB, anonymous) gets the calling thread's kept region, faulted in once;
// giving it back wipes it and keeps it. Every other request goes to the C
// library unchanged.
//
// This is a measurement, not a way for the host to hash: it stands for a
// hashing routine that takes its memory from the caller.
#include <dlfcn.h>
#include <sodium.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstring>

#include "host/accounts/account_store.h"

namespace {

using MapFn = void* (*)(void*, std::size_t, int, int, int, off_t);
using UnmapFn = int (*)(void*, std::size_t);

MapFn real_mmap() {
  static const auto fn = reinterpret_cast<MapFn>(dlsym(RTLD_NEXT, "mmap"));
  return fn;
}
UnmapFn real_munmap() {
  static const auto fn = reinterpret_cast<UnmapFn>(dlsym(RTLD_NEXT, "munmap"));
  return fn;
}

// One thread's kept region, unmapped when the thread ends.
struct KeptRegion {
  void* base = nullptr;
  bool lent = false;
  ~KeptRegion() {
    if (base != nullptr) real_munmap()(base, host::HashCost::interactive().memory);
  }
};
thread_local KeptRegion kept;

}  // namespace

extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
  const std::size_t hash_memory = host::HashCost::interactive().memory;
  if (length != hash_memory || fd != -1 || (flags & MAP_ANONYMOUS) == 0 || kept.lent)
    return real_mmap()(addr, length, prot, flags, fd, offset);
  if (kept.base == nullptr) {
    void* base = real_mmap()(nullptr, hash_memory, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return MAP_FAILED;
    std::memset(base, 0, hash_memory);  // faulted in once, here
    kept.base = base;
  }
  kept.lent = true;
  return kept.base;
}

extern "C" int munmap(void* addr, std::size_t length) {
  if (addr == nullptr || addr != kept.base || !kept.lent) return real_munmap()(addr, length);
  sodium_memzero(addr, length);  // nothing of the hash outlives it
  kept.lent = false;
  return 0;
}
