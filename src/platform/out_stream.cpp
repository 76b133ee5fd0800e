/*
 * Buffers bytes in front of a byte sink, draining whenever the buffer fills and on flush, and
 * remembers the first failed sink write.
 */
#include "platform/out_stream.h"

#include <cstring>

#include "platform/memory.h"

namespace quorvex::platform {

out_stream::out_stream(byte_sink& sink, line_ends mode, allocator& memory, std::size_t capacity)
    : sink_(&sink), mode_(mode), memory_(memory) {
  // A capacity at or below minimum_capacity, or a failed allocation, keeps the inline small_
  // buffer.
  if (capacity > minimum_capacity) {
    owned_ = allocate_array<char>(memory_, capacity);
    if (owned_ != nullptr) {
      buffer_ = owned_;
      capacity_ = capacity;
    }
  }
}

out_stream::~out_stream() {
  if (owned_ != nullptr) deallocate_array(memory_, owned_, capacity_);
}

void out_stream::drain() {
  if (used_ == 0) return;
  // After a failure the buffered bytes are still discarded, so the buffer stays usable and later
  // writes are dropped one buffer at a time.
  if (!failed_ && !sink_->write(buffer_, used_)) failed_ = true;
  used_ = 0;
}

void out_stream::write_raw(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (used_ == capacity_) drain();
    std::size_t n = capacity_ - used_;
    if (n > size) n = size;
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
  }
}

void out_stream::write_through(const void* data, std::size_t size) {
  drain();
  if (size > 0 && !failed_ && !sink_->write(data, size)) failed_ = true;
}

void out_stream::write(const char* data, std::size_t size) {
  if (mode_ == line_ends::binary) {
    write_raw(data, size);
    return;
  }
  // Text mode splits at each LF: "ab\ncd" goes out as "ab", "\r\n", then "cd".
  while (size > 0) {
    const void* lf = std::memchr(data, '\n', size);
    const std::size_t run =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
    write_raw(data, run);
    if (!lf) return;
    write_raw("\r\n", 2);
    data += run + 1;
    size -= run + 1;
  }
}

bool out_stream::flush() {
  drain();
  return !failed_;
}

void out_stream::retarget(byte_sink& sink) {
  drain();
  sink_ = &sink;
  // The new sink starts with no failure recorded; a failure while draining into the old sink is
  // not carried over.
  failed_ = false;
}

}  // namespace quorvex::platform
