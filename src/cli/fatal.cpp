/*
 * Ends a run on an error: prints the message on standard error, then, unless error.txt is the
 * run's input, redirects the console there and prints it again, giving back `code`.
 */
#include "cli/fatal.h"

#include <cstdarg>
#include <cstdio>

#include "cli/messages.h"

namespace quorvex::cli {

int fatal_error(platform::console& console, const platform::file_identity& input, int code,
                const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  {
    // Seen at the terminal even when standard output goes elsewhere.
    platform::console error(stderr);
    // The copy lets `args` be used a second time below.
    std::va_list copy;
    va_copy(copy, args);
    error.vprint(format, copy);
    va_end(copy);
  }
  if (!platform::same_file(platform::identity_of_name(error_file_name), input)) {
    console.redirect(error_file_name);
    console.vprint(format, args);
    console.flush();
  }
  va_end(args);
  return code;
}

}  // namespace quorvex::cli
