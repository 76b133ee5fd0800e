#include "platform/console.h"

#include <cstdio>
#include <memory>
#include <new>

namespace quorvex::platform {

namespace {

std::FILE* prepared(std::FILE* stream) {
  prepare_standard_streams();
  return stream;
}

}  // namespace

// The consoles carry short messages only: the stream's own small buffer is
// plenty, and printing never needs an allocation.
console::console(std::FILE* stream)
    : file_(prepared(stream)),
      stream_(file_, line_ends::text, system_allocator(), out_stream::minimum_capacity) {}

console::~console() {
  flush();
  // The standard streams stay open for the C runtime, which closes them last.
  file_.release();
}

void console::write(const char* text, std::size_t size) {
  stream_.write(text, size);
}

void console::vprint(const char* format, std::va_list args) {
  char small[512];
  std::va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return;
  const auto size = static_cast<std::size_t>(needed);
  if (size < sizeof small) {
    write(small, size);
    return;
  }
  std::unique_ptr<char[]> large(new (std::nothrow) char[size + 1]);
  if (!large) {
    write(small, sizeof small - 1);
    return;
  }
  std::vsnprintf(large.get(), size + 1, format, args);
  write(large.get(), size);
}

void console::print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void console::flush() {
  // What the console could not print is lost, as with any program's
  // messages: the run goes on and ends with its own exit code.
  (void)stream_.flush();
  (void)file_.flush();
}

void console::redirect(const char* name) {
  flush();
  file_.release();
  const bool opened = reopen_standard_output(name);
  prepare_standard_streams();
  file_.adopt(opened ? stdout : nullptr);
  stream_.retarget(file_);
}

}  // namespace quorvex::platform
