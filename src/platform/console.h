// Standard output or standard error as the tool uses them: a text-mode
// stream (LF leaves as CR LF) over the C stream; standard output can be
// re-opened onto a file. The command line owns the consoles of a run.
#pragma once

#include <cstdio>

#include "platform/out_stream.h"
#include "platform/platform.h"
#include "quorvex/sinks.h"

namespace quorvex::platform {

class console final : public message_sink {
 public:
  // Writes to `stream`, stdout or stderr, after setting the standard
  // streams up for the tool.
  explicit console(std::FILE* stream);
  console(const console&) = delete;
  console& operator=(const console&) = delete;
  // Flushes what is still buffered.
  ~console() override;

  void write(const char* text, std::size_t size) override;
  void flush() override;

  // For standard output: flushes what is buffered to where it went until
  // now, closes it and re-opens it onto `name`, created or emptied. If the
  // file cannot be opened, later output goes nowhere.
  void redirect(const char* name);

 private:
  file_sink file_;
  out_stream stream_;
};

}  // namespace quorvex::platform
