// What the two sides of the public interface share: a record as the caller
// sees it, the caller's options made into memory and a parallel plan, and
// the private state of a public table kept inside the table object itself,
// so that making a table asks the allocator for nothing it could refuse
// before the table has anything to report.
#pragma once

#include <new>
#include <type_traits>

#include "platform/threads.h"
#include "quorvex/quorvex.h"
#include "table/record.h"

namespace quorvex::convert {

inline allocator& memory_of(const options& how) {
  return how.memory != nullptr ? *how.memory : system_allocator();
}

inline platform::parallel_plan plan_of(const options& how) {
  return platform::parallel_plan(how.threads, how.split_small_tables);
}

inline record_view view_of(const table::animdata_record& r, int bucket) {
  std::size_t length = 0;
  while (length < 7 && r.CofName[length] != 0) ++length;
  return {r.CofName,
          length,
          table::load_le32(r.FramesPerDirection),
          table::load_le32(r.AnimationSpeed),
          r.FrameData,
          bucket};
}

// Makes an Impl inside `storage`, which must be large and aligned enough.
template <typename Impl, std::size_t Size, typename... Args>
Impl& make_in(unsigned char (&storage)[Size], Args&&... args) {
  static_assert(sizeof(Impl) <= Size, "the table's storage is too small for its state");
  static_assert(alignof(Impl) <= 8, "the table's storage is not aligned enough for its state");
  return *new (storage) Impl(static_cast<Args&&>(args)...);
}

template <typename Impl, std::size_t Size>
Impl& held_in(const unsigned char (&storage)[Size]) {
  return *std::launder(reinterpret_cast<Impl*>(const_cast<unsigned char*>(storage)));
}

}  // namespace quorvex::convert
