// printf-style messages into a caller's message sink.
#pragma once

#include <cstdarg>

#include "platform/compiler.h"
#include "quorvex/sinks.h"

namespace quorvex::platform {

// Formats the message and hands it to `sink` whole.
void report(message_sink& sink, const char* format, ...) QUORVEX_PRINTF(2, 3);
void vreport(message_sink& sink, const char* format, std::va_list args);

}  // namespace quorvex::platform
