// Standard output that cannot be written: descriptor 1 closed when the tool
// starts, or on /dev/full. Both conversions must still write exactly the
// right file and end with exit code 0, and a fatal error must still reach
// "error.txt"; nothing printed may land in a file (with descriptor 1 closed,
// the first file the tool opens is given descriptor 1), and no stray file
// may be left.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

// Buckets: Walking 13, Run 245; "Run" twice, so that reading the text back
// prints a warning after the count line.
const std::string binary =
    qz({{13, {record("Walking", 8, 256, {1, 2, 3})}}, {245, {record("Run", 1), record("RUN", 2)}}});
const std::string text = text_header() + line("Run", "1", "0") + line("RUN", "2", "0") +
                         line("Walking", "8", "256", {1, 2, 3});
// The same table as edited by hand, read back into the same binary table
// with a warning of each kind after the count line: Run's last value a lone
// "-" (it keeps the 0 read before it; its line is pointed out), Walking's
// FramesPerDirection written 010 (read as octal 8; named as not stored as
// written), and Run twice.
const std::string edited = [] {
  std::string run = line("Run", "1", "0");
  run.replace(run.size() - 3, 1, "-");
  return text_header() + run + line("RUN", "2", "0") + line("Walking", "010", "256", {1, 2, 3});
}();

std::vector<tool_case> cases_for(standard_output to, const std::string& how) {
  return {
      {.name = "binary_to_text_" + how,
       .given = {file("AnimData.qz", binary), file("AnimData.txt", "an earlier table\r\n")},
       .args = {"animdata.qz"},
       .written = {file("AnimData.txt", text)},
       .stdout_to = to},
      // Warnings of three kinds to print after the count line; a text whose
      // lines and records differ would not be converted at all.
      {.name = "text_to_binary_" + how,
       .given = {file("AnimData.txt", edited), file("AnimData.qz", "an earlier binary")},
       .args = {"animdata.txt"},
       .written = {file("AnimData.qz", binary)},
       .stdout_to = to},
      // Fatal messages reach standard error whatever became of standard
      // output, and error.txt as before.
      {.name = "usage_" + how,
       .args = {},
       .err = usage,
       .error = error_holds(usage),
       .stdout_to = to},
      {.name = "output_blocked_" + how,
       .given = {file("AnimData.qz", binary), directory("AnimData.txt")},
       .args = {"animdata.qz"},
       .err = "can't open AnimData.txt\r\n",
       .error = error_holds("can't open AnimData.txt\r\n"),
       .exit_code = 1,
       .stdout_to = to},
  };
}

std::vector<tool_case> standard_output_cases() {
  std::vector<tool_case> cases = cases_for(standard_output::closed, "stdout_closed");
  for (tool_case& c : cases_for(standard_output::full_device, "stdout_on_a_full_device")) {
    cases.push_back(std::move(c));
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, ToolRun, ::testing::ValuesIn(standard_output_cases()),
                         case_name);

}  // namespace
}  // namespace quorvex_e2e
