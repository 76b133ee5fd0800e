// Typed blocks from the caller's allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "quorvex/sinks.h"

namespace quorvex::platform {

// Room for `count` objects of type T, uninitialised; null if the memory
// cannot be had or the size does not fit in a size_t. A count of 0 asks for
// nothing and gives null, which is no failure.
template <typename T>
T* allocate_array(allocator& memory, std::size_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(memory.allocate(count * sizeof(T)));
}

// Gives back what allocate_array gave for the same count; null is ignored.
template <typename T>
void deallocate_array(allocator& memory, T* block, std::size_t count) {
  if (block != nullptr) memory.deallocate(block, count * sizeof(T));
}

// Asks for large pages behind a large block of memory, where the system
// offers them: fewer page faults and TLB misses when the block is filled and
// walked. Only a hint; does nothing where unsupported.
void advise_large_block(void* block, std::size_t size);

}  // namespace quorvex::platform
