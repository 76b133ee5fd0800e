// A test-only library, loaded into the unchanged tool with LD_PRELOAD, that
// makes chosen memory requests fail, so that every out-of-memory path of the
// shipped executable can be reached on purpose:
//   QUORVEX_FAIL_ALLOC_AT_LEAST=N  fail every request of N bytes or more
//   QUORVEX_FAIL_ALLOC_EXACT=N     fail every request of exactly N bytes
//   QUORVEX_FAIL_ALLOC_FROM=N      fail the N-th request (counting from 1)
//                                  and every later one, as when memory runs out
//   QUORVEX_FAIL_ALLOC_COUNT=N     refuse N requests in all: the first one that
//                                  a setting above refuses and the N - 1 right
//                                  after it, whatever their sizes; then none,
//                                  as when memory is short for a moment
//   QUORVEX_FAIL_MAP_FILES=1       refuse every mapping of a file into memory
//                                  (mmap of a file descriptor), so that a file
//                                  has to be read into memory instead
//   QUORVEX_FAIL_ALLOC_LOG=PATH    append a line to PATH for every refusal, so
//                                  that a test can tell that the refusal it aims
//                                  at really happened: "ORDINAL SIZE" for a
//                                  memory request, "map SIZE" for a mapping
//   QUORVEX_SHRINK_MAPPED_FILE=N   once the first file is mapped into memory,
//                                  cut that file to N bytes: the mapping stays
//                                  as it was made, so a read of it past the new
//                                  end faults (SIGBUS), as when another program
//                                  shortens a file while the tool reads it
//   QUORVEX_SHRINK_MAPPED_NAME=F   cut only a mapped file whose path ends in
//                                  "/F" (the first mapped otherwise)
//   QUORVEX_SHRINK_WHEN_CREATING=1 cut it only when the process next creates a
//                                  file of its own (open with O_CREAT and
//                                  O_EXCL, as a new output file is made), so
//                                  that the fault strikes while that file exists
// Requests are malloc, calloc and realloc (operator new goes through malloc),
// counted from 1 in the order they are made.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

std::size_t at_least = SIZE_MAX;
std::size_t exact = 0;
bool exact_set = false;
std::size_t from = SIZE_MAX;
std::size_t requests = 0;
std::size_t count_left = SIZE_MAX;  // refusals still to make
bool counting = false;              // the first of the N has been refused
bool fail_file_maps = false;
const char* log_path = nullptr;
bool shrink_mapped = false;
std::size_t shrink_to = 0;
bool shrink_when_creating = false;
const char* shrink_name = nullptr;
// The mapped file to cut, opened for writing when it was mapped (the tool
// may close its own descriptor right after mapping); -1 when none waits.
int shrink_fd = -1;

std::size_t number_from(const char* name, bool& set) {
  const char* text = std::getenv(name);
  set = text != nullptr && *text != '\0';
  return set ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
}

__attribute__((constructor)) void read_settings() {
  bool set = false;
  const std::size_t n = number_from("QUORVEX_FAIL_ALLOC_AT_LEAST", set);
  if (set) at_least = n;
  exact = number_from("QUORVEX_FAIL_ALLOC_EXACT", exact_set);
  const std::size_t nth = number_from("QUORVEX_FAIL_ALLOC_FROM", set);
  if (set) from = nth;
  const std::size_t count = number_from("QUORVEX_FAIL_ALLOC_COUNT", set);
  if (set) count_left = count;
  number_from("QUORVEX_FAIL_MAP_FILES", fail_file_maps);
  log_path = std::getenv("QUORVEX_FAIL_ALLOC_LOG");
  shrink_to = number_from("QUORVEX_SHRINK_MAPPED_FILE", shrink_mapped);
  number_from("QUORVEX_SHRINK_WHEN_CREATING", shrink_when_creating);
  shrink_name = std::getenv("QUORVEX_SHRINK_MAPPED_NAME");
}

// open(2) itself: this library's open below stands in front of the C
// library's.
int raw_open(const char* path, int flags, mode_t mode) {
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// Appends the decimal digits of `n` to `p`; returns the end.
char* put_number(char* p, std::size_t n) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *p++ = digits[--count];
  return p;
}

// One line for the log, `prefix` (if any) then the numbers, written with
// plain system calls: nothing here may ask for memory.
void log_refusal(const char* prefix, std::size_t first, std::size_t size) {
  if (log_path == nullptr || *log_path == '\0') return;
  char line[64];
  char* end = line;
  if (prefix != nullptr) {
    while (*prefix != '\0') *end++ = *prefix++;
  } else {
    end = put_number(end, first);
  }
  *end++ = ' ';
  end = put_number(end, size);
  *end++ = '\n';
  const int fd = raw_open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line, static_cast<std::size_t>(end - line));
  (void)written;
  ::close(fd);
}

bool refused(std::size_t size) {
  ++requests;
  if (count_left == 0) return false;
  const bool refuse =
      counting || size >= at_least || (exact_set && size == exact) || requests >= from;
  if (!refuse) return false;
  if (count_left != SIZE_MAX) {
    counting = true;
    --count_left;
  }
  log_refusal(nullptr, requests, size);
  return true;
}

// Whether the file that the link `link` leads to has the name `name`.
bool path_ends_in(const char* link, const char* name) {
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return false;
  std::size_t length = 0;
  while (name[length] != '\0') ++length;
  const auto size = static_cast<std::size_t>(n);
  if (length + 1 > size || target[size - length - 1] != '/') return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (target[size - length + i] != name[i]) return false;
  }
  return true;
}

// Called right after `fd` was mapped: the first regular file mapped is
// opened for writing through /proc (the tool opened it for reading only),
// and cut now or kept for the next creation of a file.
void mapped(int fd) {
  struct stat st;
  if (!shrink_mapped || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  char path[40] = "/proc/self/fd/";
  *put_number(path + 14, static_cast<std::size_t>(fd)) = '\0';
  if (shrink_name != nullptr && *shrink_name != '\0' && !path_ends_in(path, shrink_name)) return;
  shrink_mapped = false;
  const int writable = raw_open(path, O_WRONLY | O_CLOEXEC, 0);
  if (writable < 0) return;
  shrink_fd = writable;
  if (!shrink_when_creating) {
    const int cut = ::ftruncate(shrink_fd, static_cast<off_t>(shrink_to));
    (void)cut;
    ::close(shrink_fd);
    shrink_fd = -1;
  }
}

// Called after the process created `path` (O_CREAT | O_EXCL).
void created() {
  if (shrink_fd < 0) return;
  const int cut = ::ftruncate(shrink_fd, static_cast<off_t>(shrink_to));
  (void)cut;
  ::close(shrink_fd);
  shrink_fd = -1;
}

int open_file(const char* path, int flags, mode_t mode) {
  const int fd = raw_open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) created();
  return fd;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  if (refused(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total) || refused(total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  if (refused(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(block, size);
}

void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  if (fail_file_maps && fd >= 0 && (flags & MAP_ANONYMOUS) == 0) {
    log_refusal("map", 0, length);
    errno = ENODEV;
    return MAP_FAILED;
  }
  void* view =
      reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
  if (view != MAP_FAILED && fd >= 0 && (flags & MAP_ANONYMOUS) == 0) mapped(fd);
  return view;
}

void* mmap64(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}

// open and open64 are variadic: the mode is there only when a file may be
// created.
int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    std::va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return open_file(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    std::va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return open_file(path, flags, mode);
}

}  // extern "C"
