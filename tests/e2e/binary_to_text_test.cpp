// Binary table to text table where the output is a device: it is written in
// place, and the failed write is reported. The bytes of the text table for
// names and values of every form, malformed tables and the other fatal
// errors are data, in the corpus (tests/corpus/to_text_*); the builders of
// expected bytes that the cases here and elsewhere use are checked first.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

// The line of the record named AB12CDE (any eighth byte) with
// FramesPerDirection 8, AnimationSpeed 256 and FrameData 0, 1, 2, 255, 0...
const std::string worked_example_line =
    "AB12CDE\t8\t256\t0\t1\t2\t255" + repeat("\t0", 140) + "\r\n";

TEST(BinaryToTextFixtures, HandWrittenLinesHaveTheirDocumentedSizes) {
  EXPECT_EQ(text_header().size(), 1915u);
  EXPECT_EQ(worked_example_line.size(), 305u);
  EXPECT_EQ(worked_example_line, line("AB12CDE", "8", "256", {0, 1, 2, 255}));
  // The format model agrees with the hand-written line.
  EXPECT_EQ(tg::text_line(record("AB12CDEZ", 8, 256, {0, 1, 2, 255}).model()), worked_example_line);
  EXPECT_EQ(qz({}).size(), 1024u);
  EXPECT_EQ(qz({{13, {record("Walking")}}}).size(), 1184u);
}

std::vector<tool_case> binary_to_text_cases() {
  const entry input = file("AnimData.qz", qz({{13, {record("Walking", 8)}}}));
  // A device is written in place, and the failed write is reported.
  return {{.name = "output_on_a_full_device",
           .given = {input, symlink("AnimData.txt", "/dev/full")},
           .args = {"animdata.qz"},
           .out = banner,
           .err = "can't write AnimData.txt\r\n",
           .error = error_holds("can't write AnimData.txt\r\n"),
           .exit_code = 1}};
}

INSTANTIATE_TEST_SUITE_P(BinaryToText, ToolRun, ::testing::ValuesIn(binary_to_text_cases()),
                         case_name);

}  // namespace
}  // namespace quorvex_e2e
