// The two services a caller lends the library: memory, and a place for the
// bytes of an output table. Every block the library holds comes from the
// caller's allocator and every byte it writes goes to a byte sink, so a
// caller can refuse chosen allocations and keep the output in memory.
// (Starting a thread takes a few bytes from the C++ heap; without them the
// work runs on the calling thread.)
#pragma once

#include <cstddef>

namespace quorvex {

// Where every block of memory the library uses comes from.
class allocator {
 public:
  virtual ~allocator() = default;
  // A block of at least `size` bytes, suitably aligned for any object, or
  // null if it cannot be had. Never called with size 0.
  virtual void* allocate(std::size_t size) noexcept = 0;
  // Gives back a block that allocate() returned; `size` is the size asked
  // for. Null is ignored.
  virtual void deallocate(void* block, std::size_t size) noexcept = 0;
};

// malloc and free. Stateless; safe to share between threads.
allocator& system_allocator() noexcept;

// Receives the bytes of an output table, in order.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // False if the bytes could not be taken; nothing more is written then.
  virtual bool write(const void* data, std::size_t size) = 0;
};

}  // namespace quorvex
