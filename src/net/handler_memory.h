// Memory for the completion handlers of one stream of operations: a
// connection has at most one read and one write under way at a time, so each
// of them reuses one block of its own instead of asking the heap for every
// key. A handler that does not fit, or a second one while the block is in
// use, gets heap memory as usual.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace net {

// Bytes: the size of the block, as large as the operation around the
// handlers it serves.
template <std::size_t Bytes>
class BasicHandlerMemory {
 public:
  BasicHandlerMemory() = default;
  BasicHandlerMemory(const BasicHandlerMemory&) = delete;
  BasicHandlerMemory& operator=(const BasicHandlerMemory&) = delete;

  void* allocate(std::size_t size) {
    if (!in_use_ && size <= sizeof(storage_)) {
      in_use_ = true;
      return storage_;
    }
    return ::operator new(size);
  }

  void deallocate(void* pointer) {
    if (pointer == storage_) {
      in_use_ = false;
      return;
    }
    ::operator delete(pointer);
  }

 private:
  alignas(std::max_align_t) unsigned char storage_[Bytes];
  bool in_use_ = false;
};

// Asio's operation around a small handler on a plain socket is a few
// hundred bytes.
using HandlerMemory = BasicHandlerMemory<512>;

// The allocator Asio finds on a handler wrapped by with_memory().
template <typename T, typename Memory>
class HandlerAllocator {
 public:
  using value_type = T;

  explicit HandlerAllocator(Memory& memory) noexcept : memory_(&memory) {}
  template <typename U>
  HandlerAllocator(const HandlerAllocator<U, Memory>& other) noexcept : memory_(other.memory_) {}  // NOLINT

  T* allocate(std::size_t n) { return static_cast<T*>(memory_->allocate(sizeof(T) * n)); }
  void deallocate(T* pointer, std::size_t /*n*/) { memory_->deallocate(pointer); }

  template <typename U>
  bool operator==(const HandlerAllocator<U, Memory>& other) const noexcept {
    return memory_ == other.memory_;
  }

 private:
  template <typename, typename>
  friend class HandlerAllocator;
  Memory* memory_;
};

template <typename Handler, typename Memory>
class MemoryHandler {
 public:
  using allocator_type = HandlerAllocator<Handler, Memory>;

  MemoryHandler(Memory& memory, Handler handler) : memory_(&memory), handler_(std::move(handler)) {}

  allocator_type get_allocator() const noexcept { return allocator_type(*memory_); }

  template <typename... Args>
  void operator()(Args&&... args) {
    handler_(std::forward<Args>(args)...);
  }

 private:
  Memory* memory_;
  Handler handler_;
};

// `handler` with its operation's memory taken from `memory`, which must
// outlive the operation (the handler usually holds its connection).
template <typename Handler, std::size_t Bytes>
MemoryHandler<std::decay_t<Handler>, BasicHandlerMemory<Bytes>> with_memory(BasicHandlerMemory<Bytes>& memory,
                                                                             Handler&& handler) {
  return MemoryHandler<std::decay_t<Handler>, BasicHandlerMemory<Bytes>>(memory, std::forward<Handler>(handler));
}

}  // namespace net
