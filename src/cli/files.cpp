/*
 * Loads an input whole: load_file opens the path, records the file's identity, refuses sizes above
 * INT32_MAX, tries a mapping, and otherwise reads the whole length with one fread into a block
 * from the given allocator. Each failure prints its reason through `say` and returns a loaded_file
 * that is not loaded. The object owns either the mapping or the block, and the move constructor
 * empties its source so that only one destructor frees the block.
 */
#include "cli/files.h"

#include <cstdio>
#include <utility>

#include "platform/memory.h"
#include "platform/platform.h"

namespace quorvex::cli {

loaded_file::loaded_file(loaded_file&& other) noexcept
    : mapping_(std::move(other.mapping_)),
      memory_(other.memory_),
      copy_(other.copy_),
      data_(other.data_),
      size_(other.size_),
      loaded_(other.loaded_),
      identity_(other.identity_) {
  other.copy_ = nullptr;
  other.data_ = nullptr;
  other.loaded_ = false;
}

loaded_file::~loaded_file() {
  if (copy_ != nullptr) platform::deallocate_array(*memory_, copy_, size_);
}

loaded_file load_file(const char* path, allocator& memory, messages& say, bool may_map) {
  loaded_file result;
  std::FILE* file = platform::open_for_reading(path);
  if (file == nullptr) {
    say.cannot_open_input(path);
    return result;
  }
  result.identity_ = platform::identity_of(file);
  const std::int64_t length = platform::file_size(file);
  // Exactly 2^31 bytes is refused, while 2^31 - 1 still fits the int32 buffer size below.
  if (length > INT32_MAX) {
    std::fclose(file);
    say.too_big(path, length);
    return result;
  }
  // A 0-byte file is never mapped; it takes the read path, which allocates nothing and loads as an
  // empty buffer.
  if (may_map && length > 0) {
    platform::mapped_file mapping(file, length);
    if (mapping.mapped()) {
      std::fclose(file);
      result.data_ = mapping.data();
      result.size_ = static_cast<std::size_t>(length);
      result.mapping_ = std::move(mapping);
      result.loaded_ = true;
      return result;
    }
  }
  // A length that cannot be learned is met as a read that falls short.
  const std::int32_t expected = length < 0 ? 0 : static_cast<std::int32_t>(length);
  // An empty file needs no memory, and asking for none is no failure.
  unsigned char* buffer = nullptr;
  if (expected > 0) {
    buffer = platform::allocate_array<unsigned char>(memory, static_cast<std::size_t>(expected));
    if (buffer == nullptr) {
      std::fclose(file);
      say.cannot_copy(path, expected);
      return result;
    }
    platform::advise_large_block(buffer, static_cast<std::size_t>(expected));
  }
  // An unknown (negative) length counts as a short read and gives a disk error, while length 0
  // skips fread entirely.
  if (length != 0 &&
      (length < 0 || std::fread(buffer, static_cast<std::size_t>(expected), 1, file) != 1)) {
    platform::deallocate_array(memory, buffer, static_cast<std::size_t>(expected));
    std::fclose(file);
    say.disk_error(path);
    return result;
  }
  std::fclose(file);
  result.memory_ = &memory;
  result.copy_ = buffer;
  result.data_ = buffer;
  result.size_ = static_cast<std::size_t>(expected);
  result.loaded_ = true;
  return result;
}

}  // namespace quorvex::cli
