// Standard output or standard error as the tool uses them: a text-mode
// stream (LF leaves as CR LF) over the C stream; standard output can be
// re-opened onto a file. The command line owns the consoles of a run.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "platform/compiler.h"
#include "platform/out_stream.h"
#include "platform/platform.h"

namespace quorvex::platform {

class console {
 public:
  // Writes to `stream`, stdout or stderr, after setting the standard
  // streams up for the tool.
  explicit console(std::FILE* stream);
  console(const console&) = delete;
  console& operator=(const console&) = delete;
  // Flushes what is still buffered.
  ~console();

  // One whole message, "\n" line ends.
  void write(const char* text, std::size_t size);
  // One whole message, formatted as by printf. A message longer than 511
  // bytes (only a path can make one) takes its room from the C++ heap, and
  // is cut there if that cannot be had.
  void print(const char* format, ...) QUORVEX_PRINTF(2, 3);
  void vprint(const char* format, std::va_list args);
  void flush();

  // For standard output: flushes what is buffered to where it went until
  // now, closes it and re-opens it onto `name`, created or emptied. If the
  // file cannot be opened, later output goes nowhere.
  void redirect(const char* name);

 private:
  file_sink file_;
  out_stream stream_;
};

}  // namespace quorvex::platform
