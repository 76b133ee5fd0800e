#include "platform/platform.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstring>
#include <new>

#include "platform/ascii.h"

namespace quorvex::platform {

namespace {

bool is_regular_file(std::FILE* f) {
#ifdef _WIN32
  struct _stat64 st;
  return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

}  // namespace

file_identity identity_of(std::FILE* f) {
  file_identity id;
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info)) {
    id.device = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.known = true;
  }
#else
  struct stat st;
  if (fstat(fileno(f), &st) == 0) {
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
  }
#endif
  return id;
}

file_identity identity_of(const char* path) {
  file_identity id;
#ifdef _WIN32
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    id.device = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.known = true;
  }
  CloseHandle(handle);
#else
  struct stat st;
  if (stat(path, &st) == 0) {
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
  }
#endif
  return id;
}

std::string resolve_name(const char* name) {
#ifdef _WIN32
  return name;
#else
  struct stat st;
  if (lstat(name, &st) == 0 || std::strchr(name, '/') != nullptr || name[0] == '\0') return name;
  DIR* dir = opendir(".");
  if (dir == nullptr) return name;
  std::string best;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (!equal_folded(entry->d_name, name)) continue;
    if (!found || std::strcmp(entry->d_name, best.c_str()) < 0) {
      best = entry->d_name;
      found = true;
    }
  }
  closedir(dir);
  return found ? best : std::string(name);
#endif
}

namespace {

// The name to open, or nothing if there is no memory to find it.
bool resolved(const char* name, std::string& path) {
  try {
    path = resolve_name(name);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

file_identity identity_of_name(const char* name) {
  std::string path;
  if (!resolved(name, path)) return {};
  return identity_of(path.c_str());
}

std::FILE* open_for_reading(const char* name) {
  std::string path;
  if (!resolved(name, path)) return nullptr;
#ifdef _WIN32
  std::FILE* f = std::fopen(path.c_str(), "rb");
#else
  // Opened without waiting, so that a FIFO with no writer cannot hold the
  // tool up before it is found not to be a file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* f = nullptr;
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1) f = fdopen(fd, "rb");
  if (f == nullptr) {
    close(fd);
    return nullptr;
  }
#endif
  if (f != nullptr && !is_regular_file(f)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

bool reopen_standard_output(const char* name) {
  std::string path;
  if (!resolved(name, path)) {
    std::fclose(stdout);
    return false;
  }
  return std::freopen(path.c_str(), "wb", stdout) != nullptr;
}

void prepare_standard_streams() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  // A descriptor left closed by the parent would be taken by the first file
  // the tool opens, and messages meant for standard output would land in it.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
#endif
}

std::int64_t file_size(std::FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = _ftelli64(f);
  _fseeki64(f, 0, SEEK_SET);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = ftello(f);
  fseeko(f, 0, SEEK_SET);
#endif
  return size;
}

bool seek_to(std::FILE* f, std::int64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, offset, SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool file_sink::write(const void* data, std::size_t size) {
  if (failed_) return false;
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool file_sink::flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

bool file_sink::sync() {
  if (!flush() || file_ == nullptr) return !failed_;
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  if (is_regular_file(file_) && !FlushFileBuffers(handle)) failed_ = true;
#else
  if (is_regular_file(file_) && fsync(fileno(file_)) != 0) failed_ = true;
#endif
  return !failed_;
}

bool file_sink::close() {
  if (file_ == nullptr) return !failed_;
  // A failed flush is remembered in failed_, and the file is closed anyway.
  (void)flush();
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

std::FILE* file_sink::release() {
  // The sink is done with the file either way; its new holder sees the
  // stream's own error state.
  (void)flush();
  std::FILE* file = file_;
  file_ = nullptr;
  failed_ = true;
  return file;
}

void file_sink::adopt(std::FILE* file) {
  // The file given up goes unchecked: whoever adopts another has finished
  // with it, or abandons it.
  (void)close();
  file_ = file;
  failed_ = file == nullptr;
}

}  // namespace quorvex::platform
