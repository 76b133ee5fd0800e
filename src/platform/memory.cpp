/*
 * Supplies the default allocator, a stateless wrapper over malloc and free, and the Linux
 * huge-page hint for large blocks.
 */
#include "platform/memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvex {

namespace {

class malloc_allocator final : public allocator {
 public:
  void* allocate(std::size_t size) noexcept override { return std::malloc(size); }
  void deallocate(void* block, std::size_t) noexcept override { std::free(block); }
};

}  // namespace

allocator& system_allocator() noexcept {
  // Holds no state: one object serves every caller and thread.
  static malloc_allocator instance;
  return instance;
}

namespace platform {

void advise_large_block(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  // Rounds inward to 2 MiB boundaries so only whole huge pages are advised: a block at 0x1000 of 5
  // MiB gives first 2 MiB, last 4 MiB.
  const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t last = (begin + size) & ~(huge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace platform
}  // namespace quorvex
