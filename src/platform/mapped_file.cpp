#include "platform/mapped_file.h"

#include <cstdint>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace quorvex::platform {

mapped_file::mapped_file(std::FILE* file, std::int64_t size) {
  if (size <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX) return;
#if defined(__EMSCRIPTEN__)
  // The page's in-memory files have no pages to share: a mapping there is a
  // zeroed copy, and reading the file is cheaper.
  (void)file;
  void* view = nullptr;
#elif defined(_WIN32)
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return;
  HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  // The view keeps the mapping alive on its own.
  CloseHandle(mapping);
#else
  void* view =
      mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fileno(file), 0);
  if (view == MAP_FAILED) view = nullptr;
#endif
  if (view == nullptr) return;
  data_ = static_cast<const unsigned char*>(view);
  size_ = static_cast<std::size_t>(size);
}

mapped_file::mapped_file(mapped_file&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

mapped_file& mapped_file::operator=(mapped_file&& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

mapped_file::~mapped_file() {
  if (data_ == nullptr) return;
#ifdef _WIN32
  UnmapViewOfFile(data_);
#else
  munmap(const_cast<unsigned char*>(data_), size_);
#endif
}

}  // namespace quorvex::platform
