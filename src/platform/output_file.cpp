#include "platform/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvex::platform {

namespace {

#ifdef _WIN32
using file_status = struct _stat64;
int status_of(const char* path, file_status* st) {
  return _stat64(path, st);
}
bool is_regular(const file_status& st) {
  return (st.st_mode & _S_IFMT) == _S_IFREG;
}
int open_exclusive(const char* path, int) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool may_write(const char* path) {
  const int fd = _open(path, _O_WRONLY | _O_BINARY);
  if (fd < 0) return false;
  _close(fd);
  return true;
}
bool replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
using file_status = struct stat;
int status_of(const char* path, file_status* st) {
  return stat(path, st);
}
bool is_regular(const file_status& st) {
  return S_ISREG(st.st_mode);
}
int open_exclusive(const char* path, int permissions) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, permissions);
}
// The check opening for writing makes, without emptying the file.
bool may_write(const char* path) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}
bool replace_file(const char* from, const char* to) {
  return std::rename(from, to) == 0;
}
#endif

// Six letters that differ from run to run and from object to object, for
// the new file's name; a name that is taken is simply tried again.
std::string random_suffix(const void* seed_object, int attempt) {
  std::uint64_t x =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(seed_object) ^ (static_cast<std::uint64_t>(attempt) << 48);
  std::string suffix(6, 'a');
  for (char& c : suffix) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 29;
    c = static_cast<char>('a' + x % 26);
  }
  return suffix;
}

}  // namespace

output_file::~output_file() {
  if (temporary_.empty()) return;
  file_.close();
  std::remove(temporary_.c_str());
}

bool output_file::create_beside(std::string target, int permissions, bool keep_permissions) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target + ".quorvex-new-" + random_suffix(this, attempt);
    const int fd = open_exclusive(name.c_str(), keep_permissions ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
#ifdef _WIN32
    (void)permissions;
    std::FILE* f = _fdopen(fd, "wb");
#else
    if (keep_permissions && fchmod(fd, static_cast<mode_t>(permissions)) != 0) {
      close(fd);
      std::remove(name.c_str());
      return false;
    }
    std::FILE* f = fdopen(fd, "wb");
#endif
    if (f == nullptr) {
#ifdef _WIN32
      _close(fd);
#else
      close(fd);
#endif
      std::remove(name.c_str());
      return false;
    }
    // Nothing here may fail once the new file exists: the strings move.
    file_.adopt(f);
    target_ = std::move(target);
    temporary_ = std::move(name);
    return true;
  }
  return false;
}

bool output_file::open(const char* name) {
  // Names are built in strings; without memory for them, the file cannot be
  // opened.
  try {
    return open_resolved(name);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool output_file::open_resolved(const char* name) {
  const std::string path = resolve_name(name);
  file_status st;
  if (status_of(path.c_str(), &st) == 0) {
#ifdef _WIN32
    const bool shared = false;
#else
    const bool shared = st.st_nlink > 1;
#endif
    if (!is_regular(st) || shared) {
      file_.adopt(std::fopen(path.c_str(), "wb"));
      return file_.is_open();
    }
    std::string target = path;
#ifndef _WIN32
    // The file a chain of symbolic links leads to is the one replaced.
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
#endif
    if (!may_write(target.c_str())) return false;
    return create_beside(std::move(target), static_cast<int>(st.st_mode & 0777), true);
  }
#ifndef _WIN32
  // A symbolic link that leads nowhere is written through, creating its
  // target.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    file_.adopt(std::fopen(path.c_str(), "wb"));
    return file_.is_open();
  }
#endif
  return create_beside(path, 0, false);
}

bool output_file::write(const void* data, std::size_t size) {
  return file_.write(data, size);
}

bool output_file::commit() {
  const bool closed = file_.close();
  if (temporary_.empty()) return closed;
  const std::string temporary = std::move(temporary_);
  temporary_.clear();
  if (closed && replace_file(temporary.c_str(), target_.c_str())) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace quorvex::platform
