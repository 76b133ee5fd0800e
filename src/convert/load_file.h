// Reads one whole file into one new buffer with a single read.
#pragma once

#include <cstdint>

#include "platform/mapped_file.h"
#include "quorvex/sinks.h"

namespace quorvex::convert {

// A whole file in memory, owned: mapped, or read into a block that goes back
// to its allocator.
class loaded_file {
 public:
  loaded_file() = default;
  loaded_file(loaded_file&& other) noexcept;
  loaded_file& operator=(loaded_file&&) = delete;
  ~loaded_file();

  // False after a failure; a file of 0 bytes loads as an empty buffer.
  bool loaded() const { return loaded_; }
  const unsigned char* data() const { return data_; }
  std::int32_t size() const { return size_; }

 private:
  friend loaded_file load_file(const char*, allocator&, message_sink&, bool);

  platform::mapped_file mapping_;
  allocator* memory_ = nullptr;
  unsigned char* copy_ = nullptr;
  const unsigned char* data_ = nullptr;
  std::int32_t size_ = 0;
  bool loaded_ = false;
};

// Loads the file at `path` (binary, every byte as it is): mapped if
// `may_map` and the system allows, otherwise read into a buffer taken from
// `memory`. On failure reports why on `messages`, with the path as given,
// and gives a file that is not loaded:
//   "can't open \"%s\"\n"                                  (missing, unreadable, a directory)
//   "\"%s\" is too big (%lli bytes)\n"                     (2 GiB or more)
//   "can't allocate %li bytes for copying \"%s\" in memory\n"
//   "Disk-error while reading \"%s\"\n" and
//   "Maybe the file is still open into another application ?\n"
loaded_file load_file(const char* path, allocator& memory, message_sink& messages,
                      bool may_map = true);

}  // namespace quorvex::convert
