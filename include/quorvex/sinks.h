// The three services a conversion is given by its caller: memory, a place
// for the messages it prints while it runs, and a place for the bytes it
// writes. Every block a table or a conversion holds comes from the caller's
// allocator, and nothing is printed or written any other way, so a caller
// can refuse chosen allocations, capture every message and keep the output
// in memory. (File names being resolved, a message longer than 511 bytes and
// a thread being started take their few bytes from the C++ heap; without
// them the file cannot be opened, the message is cut, or the work runs on
// the calling thread.)
#pragma once

#include <cstddef>

namespace quorvex {

// Where every block of memory a conversion uses comes from.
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

// Receives the messages a conversion prints while it runs (allocation
// failures, warnings), each a complete text with "\n" line ends, in order.
class message_sink {
 public:
  virtual ~message_sink() = default;
  virtual void write(const char* text, std::size_t size) = 0;
  // The tool makes its messages visible at fixed points; a sink that buffers
  // passes them on here.
  virtual void flush() {}
};

// Receives the bytes of an output table, in order.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // False if the bytes could not be taken; nothing more is written then.
  virtual bool write(const void* data, std::size_t size) = 0;
};

}  // namespace quorvex
