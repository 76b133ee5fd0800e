// The one way a run ends on an error: the message goes to standard error and
// into "error.txt".
#pragma once

#include "platform/compiler.h"
#include "platform/console.h"

namespace quorvex::cli {

// Prints the message on standard error, then re-opens standard output
// (`console`) onto "error.txt" (created or emptied), prints the message
// there, flushes it and gives back `code`, which the caller returns from
// main at once: nothing else is printed after a fatal error. CR LF line ends
// in both. If "error.txt" is the run's `input` (through a link), the message
// goes to standard error only. Only messages.cpp calls it, with the tool's
// texts.
[[nodiscard]] int fatal_error(platform::console& console, const platform::file_identity& input,
                              int code, const char* format, ...) QUORVEX_PRINTF(4, 5);

}  // namespace quorvex::cli
