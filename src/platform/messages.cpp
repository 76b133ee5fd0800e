#include "platform/messages.h"

#include <cstdio>
#include <memory>
#include <new>

namespace quorvex::platform {

void vreport(message_sink& sink, const char* format, std::va_list args) {
  char small[512];
  std::va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return;
  const auto size = static_cast<std::size_t>(needed);
  if (size < sizeof small) {
    sink.write(small, size);
    return;
  }
  // Only a path can make a message this long. Without memory for it, the
  // message is cut rather than lost.
  std::unique_ptr<char[]> large(new (std::nothrow) char[size + 1]);
  if (!large) {
    sink.write(small, sizeof small - 1);
    return;
  }
  std::vsnprintf(large.get(), size + 1, format, args);
  sink.write(large.get(), size);
}

void report(message_sink& sink, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vreport(sink, format, args);
  va_end(args);
}

}  // namespace quorvex::platform
