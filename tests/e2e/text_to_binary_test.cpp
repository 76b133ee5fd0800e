// Text table to binary table where an input or output cannot be a plain
// file of the corpus: a FIFO or a link to an endless device in place of the
// text, a full device in place of the binary table. The bucket layout, the
// reading of names, values and line ends, the warnings and the other fatal
// errors are data, in the corpus (tests/corpus/to_binary_* and edited_*).
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

std::vector<tool_case> text_to_binary_cases() {
  const entry old_binary = file("AnimData.qz", "an earlier binary table");
  const entry input = file("AnimData.txt", text_header() + line("Walking", "8", "256"));
  // Fatal messages go to standard error first, then into error.txt.
  const std::string cannot_open = "can't open AnimData.txt\r\n";
  return {
      // Only a regular file is read: a FIFO that nobody writes into, or a
      // link to a device that never ends, cannot be opened (and is neither
      // waited on nor read for ever).
      {.name = "input_is_a_fifo",
       .given = {old_binary, fifo("AnimData.txt")},
       .args = {"animdata.txt"},
       .out = banner,
       .err = cannot_open,
       .error = error_holds(cannot_open),
       .exit_code = 1,
       .timeout = std::chrono::seconds(60)},
      {.name = "input_is_a_link_to_an_endless_device",
       .given = {old_binary, symlink("AnimData.txt", "/dev/zero")},
       .args = {"animdata.txt"},
       .out = banner,
       .err = cannot_open,
       .error = error_holds(cannot_open),
       .exit_code = 1,
       .timeout = std::chrono::seconds(60)},
      // A device is written in place, and the failed write is reported.
      {.name = "output_on_a_full_device",
       .given = {input, symlink("AnimData.qz", "/dev/full")},
       .args = {"animdata.txt"},
       .out = banner,
       .err = "can't write AnimData.qz\r\n",
       .error = error_holds("can't write AnimData.qz\r\n"),
       .exit_code = 1},
  };
}

INSTANTIATE_TEST_SUITE_P(TextToBinary, ToolRun, ::testing::ValuesIn(text_to_binary_cases()),
                         case_name);

}  // namespace
}  // namespace quorvex_e2e
