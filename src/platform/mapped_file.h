// A whole input file seen through a read-only memory mapping: nothing is
// copied and no fresh memory is zeroed for it. Where the system cannot map
// the file, callers read it into memory instead.
//
// A mapped file that another program cuts short while it is read ends the
// reading process on most systems; the tool reads its inputs once, at once,
// and accepts that, as any program that maps its input does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quorvex::platform {

class mapped_file {
 public:
  mapped_file() = default;
  // Maps the first `size` bytes of the open file `file` (its whole length);
  // not mapped if the system refuses or `size` is 0.
  mapped_file(std::FILE* file, std::int64_t size);
  mapped_file(mapped_file&& other) noexcept;
  mapped_file& operator=(mapped_file&& other) noexcept;
  ~mapped_file();

  bool mapped() const { return data_ != nullptr; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quorvex::platform
