#include "cli/fatal.h"

#include <cstdarg>
#include <cstdio>

#include "cli/messages.h"

namespace quorvex::cli {

int fatal_error(platform::console& console, int code, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  {
    // Seen at the terminal even when standard output goes elsewhere.
    platform::console error(stderr);
    std::va_list copy;
    va_copy(copy, args);
    error.vprint(format, copy);
    va_end(copy);
  }
  console.redirect(error_file_name);
  console.vprint(format, args);
  va_end(args);
  console.flush();
  return code;
}

}  // namespace quorvex::cli
