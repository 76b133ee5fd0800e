// How a conversion ended, for the caller to turn into its messages and exit
// code. The conversion itself has already reported every failure that is
// not listed here as its own outcome.
#pragma once

namespace quorvex::convert {

enum class outcome {
  done,                 // the output is written
  stopped,              // a failure already reported (input not loadable, empty, no memory)
  cannot_open_input,    // the text table cannot be opened
  cannot_read_input,    // the text table gave a read error
  cannot_open_output,   // the output file cannot be opened
  cannot_write_output,  // a write, the flush or the close of the output failed
};

}  // namespace quorvex::convert
