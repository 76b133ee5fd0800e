// File names whose letter case differs from the names the tool uses, on a
// file system that tells case apart: a name is used as spelled if such an
// entry exists, otherwise the first entry (in byte order) that equals it
// with A-Z/a-z folded. The cases here place two or three names that differ
// only in letter case, which a checkout of the corpus on a file system that
// ignores case could not hold; the others are in the corpus
// (tests/corpus/file_name_*). Under a launcher the system resolves case
// itself, so these cases are skipped there.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

const std::string walking_qz = qz({{13, {record("Walking", 8, 256, {1, 2, 3})}}});
const std::string walking_txt = text_header() + line("Walking", "8", "256", {1, 2, 3});
const std::string run_qz = qz({{245, {record("Run", 5)}}});
const std::string run_txt = text_header() + line("Run", "5", "0");

tool_case native(tool_case c) {
  c.case_sensitive_names = true;
  return c;
}

std::vector<tool_case> file_name_cases() {
  const std::string to_binary = banner + "1 records writen into AnimData.qz\r\n\r\n";
  return {
      native({.name = "first_entry_in_byte_order_is_read",
              .given = {file("animdata.txt", walking_txt), file("ANIMDATA.TXT", run_txt)},
              .args = {"animdata.txt"},
              .out = to_binary,
              .written = {file("AnimData.qz", run_qz)}}),
      native({.name = "exact_name_is_preferred",
              .given = {file("ANIMDATA.TXT", run_txt), file("AnimData.txt", walking_txt),
                        file("animdata.txt", run_txt)},
              .args = {"ANIMDATA.TXT"},
              .out = to_binary,
              .written = {file("AnimData.qz", walking_qz)}}),
  };
}

INSTANTIATE_TEST_SUITE_P(FileNames, ToolRun, ::testing::ValuesIn(file_name_cases()), case_name);

}  // namespace
}  // namespace quorvex_e2e
