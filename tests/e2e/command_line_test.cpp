// The command line's fatal messages when "error.txt" cannot be written: the
// message still reaches standard error and the exit code is kept. The other
// cases of the argument check and dispatch are data, in the corpus
// (tests/corpus/command_line_*).
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

std::vector<tool_case> command_line_cases() {
  const std::string not_a_name = "can't process animdata.qz.bak : not animdata.qz nor animdata.txt";
  return {
      {.name = "error_file_on_a_full_device",
       .given = {symlink("error.txt", "/dev/full")},
       .args = {"animdata.qz.bak"},
       .out = banner,
       .err = not_a_name,
       .error = error_unchanged,
       .exit_code = 1},
  };
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ToolRun, ::testing::ValuesIn(command_line_cases()),
                         case_name);

}  // namespace
}  // namespace quorvex_e2e
