// Text tables edited by hand or saved by a spreadsheet, read back: each line
// that holds the start of a record not standing alone on its line (one
// record of 147 values) is pointed out after the count line, the first ten
// by number and then how many more; the records themselves are read as
// they always were. A name between double quotes is the name inside them,
// whatever its length.
//
// The fixture: Walk on line 2 (bucket 47), Run on line 3 (245), Jump on
// line 4 (60). Each edit is described where it is made; the records it
// reads back as are worked out by hand from the reading rules: a record
// starts at the first byte after line ends (a blank or a tab too), its name
// is that byte and the next token, then 146 numbers are read across any
// white space, line ends included, and a read that finds no number keeps
// the value read before it. A record stands alone on its line when its
// first byte is the first of a line, its last number ends right before a
// line end (or the end of the file), no line end lies between the two, and
// every read found a number.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

// The values of a record line: FramesPerDirection, AnimationSpeed, then the
// 144 FrameData bytes from byte 0 on, the rest 0.
std::vector<std::string> values(int fpd, int speed, const std::vector<int>& frames) {
  std::vector<std::string> v{std::to_string(fpd), std::to_string(speed)};
  for (std::size_t i = 0; i < 144; ++i)
    v.push_back(std::to_string(i < frames.size() ? frames[i] : 0));
  return v;
}

const std::vector<std::string> walk_values = values(1, 2, {3, 4});
const std::vector<std::string> run_values = values(5, 6, {7, 11});
const std::vector<std::string> jump_values = values(8, 9, {10});
const std::string walk = fields_raw("Walk", walk_values);
const std::string run = fields_raw("Run", run_values);
const std::string jump = fields_raw("Jump", jump_values);

const record walk_record("Walk", 1, 2, {3, 4});
const record run_record("Run", 5, 6, {7, 11});
const record jump_record("Jump", 8, 9, {10});

std::vector<std::string> erased(std::vector<std::string> v, std::size_t at) {
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
  return v;
}
std::vector<std::string> inserted(std::vector<std::string> v, std::size_t at, std::string value) {
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
  return v;
}
std::vector<std::string> replaced(std::vector<std::string> v, std::size_t at, std::string value) {
  v[at] = std::move(value);
  return v;
}

// The header and `lines`, every line ended by `line_end`.
std::string table(const std::vector<std::string>& lines, const std::string& line_end = "\r\n") {
  std::string text = text_header().substr(0, text_header().size() - 2) + line_end;
  for (const std::string& l : lines) text += l + line_end;
  return text;
}

std::string more_lines(int count) {
  return "warning : AnimData.txt has " + std::to_string(count) +
         " more lines that do not hold one record\r\n";
}

// Run's AnimationSpeed deleted: it reads 5, 7, 11 and 142 zeros, and its
// last read passes the line end and finds Jump's name, so keeps the 0 before
// it. Jump still begins line 4 and stands alone on it: line 3 alone is
// pointed out.
const std::string run_without_speed = fields_raw("Run", erased(run_values, 1));
const std::string binary_without_speed =
    qz({{47, {walk_record}}, {60, {jump_record}}, {245, {record("Run", 5, 7, {11})}}});

// Records "Ra" to "Rn" (buckets 147 to 160) on lines 2 to 15, FramesPerDirection
// k, AnimationSpeed 100 + k, FrameData {k}; those whose k is in `bad` have a
// lone "-" for AnimationSpeed, which then keeps the k read before it.
tool_case with_bad_lines(std::string name, const std::set<int>& bad, std::string warnings) {
  std::vector<std::string> lines;
  std::vector<block> blocks;
  for (int k = 0; k < 14; ++k) {
    const std::string record_name = "R" + std::string(1, static_cast<char>('a' + k));
    std::vector<std::string> v = values(k, 100 + k, {k});
    if (bad.count(k) != 0) v[1] = "-";
    lines.push_back(fields_raw(record_name, v));
    blocks.push_back({147 + k, {record(record_name, k, bad.count(k) != 0 ? k : 100 + k, {k})}});
  }
  return converts(std::move(name), table(lines), qz(blocks), 14, std::move(warnings));
}

std::vector<tool_case> edit_cases() {
  const std::string clean_binary =
      qz({{47, {walk_record}}, {60, {jump_record}}, {245, {run_record}}});
  std::string run_split = run;
  run_split.replace(run_split.find("\t11\t"), 4, "\t1\r\n1\t");
  std::vector<int> ending_in_2(144, 0);
  ending_in_2[0] = 11;
  ending_in_2[143] = 2;

  return {
      // A blank after Run's last value starts the next record inside line 3:
      // its name takes Jump's, " Jump" (bucket 92).
      converts("trailing_space", table({walk, run + " ", jump}),
               qz({{47, {walk_record}}, {92, {record(" Jump", 8, 9, {10})}}, {245, {run_record}}}),
               3, not_one_record(3)),
      // The same with a tab: "\tJump" (bucket 69).
      converts("trailing_tab", table({walk, run + "\t", jump}),
               qz({{47, {walk_record}}, {69, {record("\tJump", 8, 9, {10})}}, {245, {run_record}}}),
               3, not_one_record(3)),
      converts("missing_value", table({walk, run_without_speed, jump}), binary_without_speed, 3,
               not_one_record(3)),
      // The same before a name that begins with a digit, 2HSwing: Run's last
      // read takes the 2 (FrameData143), and the next record, HSwing (bucket
      // 208), starts inside line 4. Lines 3 and 4 are pointed out.
      converts("missing_value_before_a_name_that_begins_with_a_digit",
               table({walk, run_without_speed, fields_raw("2HSwing", jump_values)}),
               qz({{47, {walk_record}},
                   {208, {record("HSwing", 8, 9, {10})}},
                   {245, {record("Run", 5, 7, ending_in_2)}}}),
               3, not_one_record(3) + not_one_record(4)),
      // 99 before FrameData000: Run reads up to its next-to-last value; the
      // last one, after a tab, is the name of a record "\t0" inside line 3
      // (bucket 57), whose reads pass the line end, find Jump's name and keep
      // the values read before: 6 and 6, FrameData 0. Jump begins line 4 but
      // is one record more than there are lines: it is not written.
      converts("extra_value", table({walk, fields_raw("Run", inserted(run_values, 2, "99")), jump}),
               qz({{47, {walk_record}},
                   {57, {record("\t0", 6, 6)}},
                   {245, {record("Run", 5, 6, {99, 7, 11})}}}),
               3, shape(3, 4) + not_one_record(3)),
      // A name of one character takes the first value with it: "R5" (bucket
      // 135) reads the rest one column to the left, and its last read finds
      // Jump's name on line 4.
      converts("one_character_name", table({walk, fields_raw("R", run_values), jump}),
               qz({{47, {walk_record}}, {60, {jump_record}}, {135, {record("R5", 6, 7, {11})}}}), 3,
               not_one_record(3)),
      // An empty name: the tab that begins the line starts the record, whose
      // name is "\t5" (bucket 62); the rest as above.
      converts("empty_name", table({walk, fields_raw("", run_values), jump}),
               qz({{47, {walk_record}}, {60, {jump_record}}, {62, {record("\t5", 6, 7, {11})}}}), 3,
               not_one_record(3)),
      // Run is read from its line, but its name is " Run" (bucket 21), its
      // record begun by the first blank of line 3.
      converts(
          "line_of_spaces", table({walk, "   ", run, jump}),
          qz({{21, {record(" Run", 5, 6, {7, 11})}}, {47, {walk_record}}, {60, {jump_record}}}), 3,
          shape(4, 3) + not_one_record(3)),
      // A lone "-" for AnimationSpeed is a read that finds no number: it
      // keeps the 5 read before it. Nothing else moves.
      converts(
          "lone_minus", table({walk, fields_raw("Run", replaced(run_values, 1, "-")), jump}),
          qz({{47, {walk_record}}, {60, {jump_record}}, {245, {record("Run", 5, 5, {7, 11})}}}), 3,
          not_one_record(3)),
      // "abc" for AnimationSpeed: Run's reads stop at it, keeping 5 and the 0
      // of Walk's last byte; "abc" (bucket 198) is the name of the next
      // record, inside line 3, which reads 7, 11 and the zeros, then finds
      // Jump's name. Jump begins line 4 but is one record more than there
      // are lines: it is not written.
      converts(
          "letters_in_a_number_column",
          table({walk, fields_raw("Run", replaced(run_values, 1, "abc")), jump}),
          qz({{47, {walk_record}}, {198, {record("abc", 7, 11)}}, {245, {record("Run", 5, 5)}}}), 3,
          shape(3, 4) + not_one_record(3)),
      // FrameData001 (11) broken over two lines: Run reads 7, 1, 1 and ends
      // one value before the end of line 4; that value starts "\t0" (bucket
      // 57, as in extra_value) inside line 4, and Jump begins line 5. Four
      // records on four data lines: no warning about their numbers.
      converts("value_split_over_two_lines", table({walk, run_split, jump}),
               qz({{47, {walk_record}},
                   {57, {record("\t0", 6, 6)}},
                   {60, {jump_record}},
                   {245, {record("Run", 5, 6, {7, 1, 1})}}}),
               4, not_one_record(3) + not_one_record(4)),

      // Line numbers count every line end, CR LF, a lone CR and a lone LF
      // alike, from the header on. A file that begins with a line end has
      // an empty header line; LF then CR LF make lines 1 and 2, and the
      // records are on lines 3 to 5.
      converts("begins_with_a_line_end", "\n\r\n" + walk + "\r\n" + run + " \r\n" + jump + "\r\n",
               qz({{47, {walk_record}}, {92, {record(" Jump", 8, 9, {10})}}, {245, {run_record}}}),
               3, not_one_record(4)),
      // Walk on line 2, an empty line 3, Run on line 4.
      converts("lone_cr_line_ends", table({walk, "", run_without_speed, jump}, "\r"),
               binary_without_speed, 3, not_one_record(4)),
      // Walk on line 2, empty lines 3 and 4, Run on line 5.
      converts("lone_lf_line_ends", table({walk, "", "", run_without_speed, jump}, "\n"),
               binary_without_speed, 3, not_one_record(5)),
      // LF then CR are two line ends: Run is on line 4.
      converts("lf_cr_is_two_line_ends", table({walk + "\n\r" + run_without_speed, jump}),
               binary_without_speed, 3, not_one_record(4)),

      // Ten lines are listed; more are counted.
      with_bad_lines("ten_bad_lines", {0, 1, 2, 4, 5, 6, 7, 9, 10, 13},
                     not_one_record(2) + not_one_record(3) + not_one_record(4) + not_one_record(6) +
                         not_one_record(7) + not_one_record(8) + not_one_record(9) +
                         not_one_record(11) + not_one_record(12) + not_one_record(15)),
      with_bad_lines("twelve_bad_lines", {0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13},
                     not_one_record(2) + not_one_record(3) + not_one_record(4) + not_one_record(6) +
                         not_one_record(7) + not_one_record(8) + not_one_record(9) +
                         not_one_record(11) + not_one_record(12) + not_one_record(13) +
                         more_lines(2)),

      // Clean tables: no warning, whatever the line ends, blank lines between
      // records or a last line without its line end.
      converts("clean_table", table({walk, run, jump}), clean_binary, 3),
      converts("clean_table_with_blank_lines_and_lone_cr",
               table({"", walk, "", "", run, jump}, "\r"), clean_binary, 3),
      converts("clean_table_without_last_line_end", text_header() + walk + "\n" + run + "\n" + jump,
               clean_binary, 3),
  };
}

INSTANTIATE_TEST_SUITE_P(TextEdits, ToolRun, ::testing::ValuesIn(edit_cases()), case_name);

// Names between double quotes, as a spreadsheet writes text cells: the name
// is what stands between them, cut to 7; a quote at one end only is part of
// the name. Buckets: "" 0, A 65, AB 131, ABC 198, ABCD 10, ABCDE 79, ABCDEF
// 149, ABCDEFG 220 (twice, from 7 and 8 characters, so on neighbouring
// lines), "Run (with its quote) 23.
std::vector<tool_case> quoted_name_cases() {
  const std::string letters = "ABCDEFGH";
  std::vector<std::string> lines;
  for (std::size_t n = 0; n <= 8; ++n) {
    lines.push_back(
        fields("\"" + letters.substr(0, n) + "\"", std::to_string(n), "0", {static_cast<int>(n)}));
  }
  lines.push_back(fields("\"Run", "9", "0", {9}));
  const auto named = [&](std::size_t n) {
    return record(letters.substr(0, std::min<std::size_t>(n, 7)), static_cast<std::uint32_t>(n), 0,
                  {static_cast<int>(n)});
  };
  return {converts("quoted_names_of_0_to_8_characters", table(lines),
                   qz({{0, {named(0)}},
                       {10, {named(4)}},
                       {23, {record("\"Run", 9, 0, {9})}},
                       {65, {named(1)}},
                       {79, {named(5)}},
                       {131, {named(2)}},
                       {149, {named(6)}},
                       {198, {named(3)}},
                       {220, {named(7), named(8)}}}),
                   10, duplicate("ABCDEFG"))};
}

INSTANTIATE_TEST_SUITE_P(QuotedNames, ToolRun, ::testing::ValuesIn(quoted_name_cases()), case_name);

// A made table converted to text, saved again as a spreadsheet saves it
// (every text cell, the names and the header's column names, between double
// quotes; LF line ends), and read back: the same records, in the same
// buckets and order, and no warning. Names of one character are among them:
// between quotes they keep their values in place.
TEST(TextEdits, SpreadsheetRoundTrip) {
  const made_table t = make_table(11, 2000, 0, 1);
  const std::string& binary = t.binary;
  const std::string& text = t.text;

  scratch s;
  s.place(file("AnimData.qz", binary));
  if (HasFatalFailure()) return;
  expect_result(s.run({"animdata.qz"}), banner + "2000 records writen into AnimData.txt\r\n", 0);
  expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                     {"AnimData.txt", file("AnimData.txt", text)}});
  if (HasFailure()) return;

  std::string saved;
  bool header = true;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find("\r\n", from);
    const std::string l = text.substr(from, end - from);
    from = end + 2;
    std::size_t cell_start = 0;
    for (std::size_t i = 0; i <= l.size(); ++i) {
      if (i < l.size() && l[i] != '\t') continue;
      const std::string cell = l.substr(cell_start, i - cell_start);
      saved += (header || cell_start == 0) ? "\"" + cell + "\"" : cell;
      if (i < l.size()) saved += '\t';
      cell_start = i + 1;
    }
    saved += '\n';
    header = false;
  }
  ASSERT_EQ(saved.substr(0, 40), "\"CofName\"\t\"FramesPerDirection\"\t\"Animatio");

  std::filesystem::remove(s.dir() / "AnimData.qz");
  s.place(file("AnimData.txt", saved));
  expect_result(s.run({"animdata.txt"}), banner + "2000 records writen into AnimData.qz\r\n\r\n",
                0);
  expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                     {"AnimData.txt", file("AnimData.txt", saved)}});
}

}  // namespace
}  // namespace quorvex_e2e
