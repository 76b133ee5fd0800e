// Many small objects carved out of a few large chunks: one allocation per
// chunk instead of one per object, no allocator overhead per object, and
// objects made one after another lying next to each other.
//
// Chunks grow from a small first one to a largest size, so a small table
// costs little memory; when a chunk cannot be had, smaller ones are tried,
// down to a single object, so an allocation fails only when even one object
// cannot be had. Objects are never freed one by one; the pool frees every
// chunk when it goes. The last request refused is one object and the chunk's
// small header, while the callers' messages name the object's own size.
#pragma once

#include <cstddef>

#include "platform/memory.h"
#include "quorvex/sinks.h"

namespace quorvex::table {

template <typename T>
class chunk_pool {
  struct chunk {
    chunk* next;
    std::size_t capacity;
    std::size_t used;
    T* items() { return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(this) + header); }
  };
  static constexpr std::size_t header = (sizeof(chunk) + alignof(T) - 1) / alignof(T) * alignof(T);

 public:
  chunk_pool(allocator& memory, std::size_t largest_chunk)
      : memory_(memory), largest_(largest_chunk) {}
  chunk_pool(const chunk_pool&) = delete;
  chunk_pool& operator=(const chunk_pool&) = delete;
  ~chunk_pool() {
    while (first_ != nullptr) {
      chunk* next = first_->next;
      memory_.deallocate(first_, bytes_for(first_->capacity));
      first_ = next;
    }
  }

  // Room for one object, uninitialised; null if none can be had.
  T* allocate() {
    if (last_ == nullptr || last_->used == last_->capacity) {
      if (!add_chunk()) return nullptr;
    }
    return &last_->items()[last_->used++];
  }

  // Takes every object of `other`, which must come from the same allocator,
  // as made after this pool's own; `other` is left empty.
  void append(chunk_pool& other) {
    if (other.first_ == nullptr) return;
    (last_ != nullptr ? last_->next : first_) = other.first_;
    last_ = other.last_;
    next_capacity_ = other.next_capacity_;
    other.first_ = other.last_ = nullptr;
  }

  // Calls fn(T*) for every object made, in the order made.
  template <typename Fn>
  void for_each(Fn fn) const {
    for (chunk* c = first_; c != nullptr; c = c->next) {
      for (std::size_t i = 0; i < c->used; ++i) fn(&c->items()[i]);
    }
  }

  // Calls fn(n, T*) for the objects made n-th, counting from 0, for every n
  // in [from, to), in that order.
  template <typename Fn>
  void for_each_in(std::size_t from, std::size_t to, Fn fn) const {
    std::size_t first = 0;  // the number of the chunk's first object
    for (chunk* c = first_; c != nullptr && first < to; first += c->used, c = c->next) {
      const std::size_t begin = from > first ? from - first : 0;
      const std::size_t end = to - first < c->used ? to - first : c->used;
      for (std::size_t i = begin; i < end; ++i) fn(first + i, &c->items()[i]);
    }
  }

 private:
  static constexpr std::size_t first_capacity = 64;

  static std::size_t bytes_for(std::size_t capacity) { return header + capacity * sizeof(T); }

  bool add_chunk() {
    std::size_t capacity = next_capacity_ < largest_ ? next_capacity_ : largest_;
    for (;; capacity /= 2) {
      if (auto* c = static_cast<chunk*>(memory_.allocate(bytes_for(capacity)))) {
        platform::advise_large_block(c, bytes_for(capacity));
        c->next = nullptr;
        c->capacity = capacity;
        c->used = 0;
        (last_ != nullptr ? last_->next : first_) = c;
        last_ = c;
        next_capacity_ = capacity * 2;
        return true;
      }
      if (capacity == 1) return false;
    }
  }

  allocator& memory_;
  std::size_t largest_;
  std::size_t next_capacity_ = first_capacity;
  chunk* first_ = nullptr;
  chunk* last_ = nullptr;
};

}  // namespace quorvex::table
