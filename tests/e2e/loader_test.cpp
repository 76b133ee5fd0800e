// Loading the binary table named on the command line, where the file cannot
// be a plain one of the corpus (tests/corpus/to_text_*): a FIFO, a link to a
// device, files of 2 GiB and more. Each is reported on standard output, the
// run ends normally, and an existing "AnimData.txt" is left as it was.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

const entry old_text = file("AnimData.txt", "an earlier table\r\n");

std::vector<tool_case> loader_cases() {
  return {
      // Only a regular file is loaded: a FIFO that nobody writes into, or a
      // link to a device that never ends, cannot be opened (and is neither
      // waited on nor read for ever).
      {.name = "fifo_in_place_of_the_file",
       .given = {old_text, fifo("AnimData.qz")},
       .args = {"animdata.qz"},
       .out = banner + "can't open \"animdata.qz\"\r\n",
       .timeout = std::chrono::seconds(60)},
      {.name = "link_to_an_endless_device",
       .given = {old_text, symlink("AnimData.qz", "/dev/zero")},
       .args = {"animdata.qz"},
       .out = banner + "can't open \"animdata.qz\"\r\n",
       .timeout = std::chrono::seconds(60)},
      // Sizes from 2 GiB on do not fit the loader's byte count.
      {.name = "file_of_3_GiB",
       .given = {old_text, big_file("AnimData.qz", 3221225472u)},
       .args = {"AnimData.qz"},
       .out = banner + "\"AnimData.qz\" is too big (3221225472 bytes)\r\n"},
      {.name = "file_of_exactly_2_GiB",
       .given = {old_text, big_file("AnimData.qz", 2147483648u)},
       .args = {"AnimData.qz"},
       .out = banner + "\"AnimData.qz\" is too big (2147483648 bytes)\r\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Loader, ToolRun, ::testing::ValuesIn(loader_cases()), case_name);

}  // namespace
}  // namespace quorvex_e2e
