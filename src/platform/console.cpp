#include "platform/console.h"

#include <cstdio>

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

void console::flush() {
  stream_.flush();
  file_.flush();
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
