#include "platform/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/interruption.h"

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
// Shared for deletion, so that an interrupted run can remove it while it is
// open.
int open_exclusive(const char* path, int) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}
bool may_write(const char* path) {
  const int fd = _open(path, _O_WRONLY | _O_BINARY);
  if (fd < 0) return false;
  _close(fd);
  return true;
}
// Returns only once the move is on the disk.
bool replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
std::string directory_of(const std::string&) {
  return {};
}
bool sync_directory(const std::string&) {
  return true;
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
// The directory that holds `path`.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}
// Forces `directory` to the disk, so that a rename in it survives a power
// loss. A directory that cannot be synced at all (some file systems say so)
// has nothing more to force.
bool sync_directory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  close(fd);
  return synced;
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
  // Abandoned: the new file goes, whatever its closing says.
  (void)file_.close();
  std::remove(temporary_.c_str());
  guard_new_file(nullptr);
}

bool output_file::create_beside(std::string target, const file_status* old) {
  const bool keep_permissions = old != nullptr;
  std::string directory = directory_of(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target + ".quorvex-new-" + random_suffix(this, attempt);
    // Named before it exists, so that no moment passes in which an
    // interrupted run would leave it behind.
    guard_new_file(name.c_str());
    const int fd = open_exclusive(name.c_str(), keep_permissions ? 0600 : 0666);
    if (fd < 0) {
      guard_new_file(nullptr);
      if (errno == EEXIST) continue;
      return false;
    }
#ifdef _WIN32
    std::FILE* f = _fdopen(fd, "wb");
#else
    // The old file's owner and group where this process may give them (as
    // root), then its permission bits and set-group-ID bit.
    if (keep_permissions && (old->st_uid != geteuid() || old->st_gid != getegid())) {
      (void)!fchown(fd, old->st_uid, old->st_gid);
    }
    if (keep_permissions && fchmod(fd, old->st_mode & (0777 | S_ISGID)) != 0) {
      close(fd);
      std::remove(name.c_str());
      guard_new_file(nullptr);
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
      guard_new_file(nullptr);
      return false;
    }
    // Nothing here may fail once the new file exists: the strings move.
    file_.adopt(f);
    directory_ = std::move(directory);
    target_ = std::move(target);
    temporary_ = std::move(name);
    return true;
  }
  return false;
}

bool output_file::open(const char* name, const file_identity& input) {
  // Names are built in strings; without memory for them, the file cannot be
  // opened.
  try {
    return open_resolved(name, input);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool output_file::open_resolved(const char* name, const file_identity& input) {
  const std::string path = resolve_name(name);
  // The input is never written over: through a link, the output may be it.
  if (same_file(identity_of(path.c_str()), input)) return false;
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
    return create_beside(std::move(target), &st);
  }
#ifndef _WIN32
  // A symbolic link that leads nowhere is written through, creating its
  // target.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    file_.adopt(std::fopen(path.c_str(), "wb"));
    return file_.is_open();
  }
#endif
  return create_beside(path, nullptr);
}

bool output_file::write(const void* data, std::size_t size) {
  return file_.write(data, size);
}

bool output_file::commit() {
  // The data reaches the disk before the new file takes the old one's name,
  // and the name change before the run says it is done.
  const bool closed = file_.sync() && file_.close();
  if (temporary_.empty()) return closed;
  const std::string temporary = std::move(temporary_);
  temporary_.clear();
  if (!closed || !replace_file(temporary.c_str(), target_.c_str())) {
    std::remove(temporary.c_str());
    guard_new_file(nullptr);
    return false;
  }
  guard_new_file(nullptr);
  // The new table is in place, and the only one now: nothing is removed if
  // the directory cannot be forced to the disk.
  return sync_directory(directory_);
}

}  // namespace quorvex::platform
