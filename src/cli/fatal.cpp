#include "cli/fatal.h"

#include <cstdarg>

#include "platform/messages.h"

namespace quorvex::cli {

int fatal_error(platform::console& console, int code, const char* format, ...) {
  console.redirect(error_file_name);
  std::va_list args;
  va_start(args, format);
  platform::vreport(console, format, args);
  va_end(args);
  console.flush();
  return code;
}

}  // namespace quorvex::cli
