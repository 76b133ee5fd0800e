// Standard output as the tool uses it: a text-mode stream (LF leaves as
// CR LF) over the C standard output, which can be re-opened once onto a
// file. The command line owns the one console of a run.
#pragma once

#include "platform/out_stream.h"
#include "platform/platform.h"
#include "quorvex/sinks.h"

namespace quorvex::platform {

class console final : public message_sink {
 public:
  // Sets the standard streams up for the tool; call once, first thing.
  console();
  console(const console&) = delete;
  console& operator=(const console&) = delete;
  // Flushes what is still buffered.
  ~console() override;

  void write(const char* text, std::size_t size) override;
  void flush() override;

  // Flushes what is buffered to where standard output went until now, closes
  // it and re-opens it onto `name`, created or emptied. If the file cannot be
  // opened, later output goes nowhere.
  void redirect(const char* name);

 private:
  file_sink file_;
  out_stream stream_;
};

}  // namespace quorvex::platform
