// One checked, buffered writer for every output of the tool: standard
// output, "error.txt" and both tables, or any byte sink a caller passes.
//
// A text-mode stream turns each LF that write() is given into CR LF, on
// every platform; the text table's writer, which formats whole lines into
// the buffer itself (reserve/commit), puts its own CR LF there. The first
// failed write is remembered and later writes are dropped, so that the
// owner can tell whether every byte reached the sink.
#pragma once

#include <cstddef>

#include "quorvex/sinks.h"

namespace quorvex::platform {

enum class line_ends { binary, text };

class out_stream {
 public:
  static constexpr std::size_t default_capacity = std::size_t{1} << 20;

  // Writes to `sink`. The buffer of `capacity` bytes comes from `memory`;
  // if it cannot be had, a small buffer inside the stream serves instead, so
  // that writing never depends on an allocation.
  out_stream(byte_sink& sink, line_ends mode, allocator& memory = system_allocator(),
             std::size_t capacity = default_capacity);
  out_stream(const out_stream&) = delete;
  out_stream& operator=(const out_stream&) = delete;
  // Frees the buffer; what was not flushed is dropped.
  ~out_stream();

  // Writes bytes; in text mode every LF becomes CR LF.
  void write(const char* data, std::size_t size);

  // Writes bytes unchanged, whatever the mode. The caller guarantees that
  // no LF needs translating (or writes the CR itself).
  void write_raw(const void* data, std::size_t size);

  // Writes a large block of bytes, unchanged whatever the mode, straight to
  // the sink after what is buffered, without copying it.
  void write_through(const void* data, std::size_t size);

  // Direct access for hot paths: room for at least `size` bytes at the
  // returned pointer; commit() then takes what was written up to `end`.
  // Bytes go in untranslated. `size` must not exceed minimum_capacity.
  char* reserve(std::size_t size) {
    if (capacity_ - used_ < size) drain();
    return buffer_ + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  // Hands the buffered bytes to the sink. False if any write so far failed.
  [[nodiscard]] bool flush();
  bool failed() const { return failed_; }

  // Flushes to the present sink, then writes to `sink` from a clean start.
  void retarget(byte_sink& sink);

  static constexpr std::size_t minimum_capacity = 4096;

 private:
  void drain();

  byte_sink* sink_;
  line_ends mode_;
  allocator& memory_;
  char* owned_ = nullptr;
  char small_[minimum_capacity];
  char* buffer_ = small_;
  std::size_t capacity_ = minimum_capacity;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace quorvex::platform
