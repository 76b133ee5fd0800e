// Memory that cannot be had: each allocation the tool makes is refused in
// turn (by a library loaded into the unchanged executable), and each run must
// either report it in its own words and stop cleanly, writing nothing (an
// existing output left as it was), or fall back to a slower way that writes
// exactly the same bytes.
#include <set>

#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

const entry old_text = file("AnimData.txt", "earlier text\r\n");
const entry old_binary = file("AnimData.qz", "earlier binary");

// 100 records named A1 (bucket 65 + 49 = 114), FramesPerDirection 0 to 99.
std::string hundred_records() {
  std::vector<record> records;
  for (int i = 0; i < 100; ++i) records.emplace_back("A1", i);
  return qz({{114, records}});
}

// The same 100 records as text lines.
std::string hundred_records_text() {
  std::string text = text_header();
  for (int i = 0; i < 100; ++i) text += line("A1", std::to_string(i), "0");
  return text;
}

// 102 data lines: AA AA BB repeated (i = 0..99), then Cc and CC; each line's
// FramesPerDirection is its number, so the order in each bucket shows.
std::string many_lines() {
  std::string text = text_header();
  for (int i = 0; i < 100; ++i) text += line(i % 3 == 2 ? "BB" : "AA", std::to_string(i), "0");
  return text + line("Cc", "100", "0") + line("CC", "101", "0");
}
// Buckets: AA 65 + 65 = 130, BB 66 + 66 = 132, Cc and CC 67 + 67 = 134.
std::string many_lines_binary() {
  std::vector<record> aa;
  std::vector<record> bb;
  for (int i = 0; i < 100; ++i) (i % 3 == 2 ? bb : aa).emplace_back(i % 3 == 2 ? "BB" : "AA", i);
  return qz({{130, aa}, {132, bb}, {134, {record("Cc", 100), record("CC", 101)}}});
}
const std::string many_lines_out = banner + "102 records writen into AnimData.qz\r\n\r\n" +
                                   "warning : 'AA' is present more than once in AnimData.qz\r\n" +
                                   "warning : 'Cc' is present more than once in AnimData.qz\r\n";

// Each case refuses every request of the size its message names (or, where
// the tool falls back without a message, the size the comment names) and
// checks that such a request was made and refused.
std::vector<tool_case> out_of_memory_cases() {
  const std::string walking = qz({{13, {record("Walking")}}});
  return {
      // Binary to text. An input that cannot be mapped into memory is read
      // into a copy of its 1,184 bytes.
      {.name = "input_not_mapped",
       .given = {file("AnimData.qz", walking), old_text},
       .args = {"animdata.qz"},
       .out = banner + "1 records writen into AnimData.txt\r\n",
       .written = {file("AnimData.txt", text_header() + line("Walking", "0", "0"))},
       .refuse_file_mappings = true},
      {.name = "no_memory_for_the_input",
       .given = {file("AnimData.qz", walking), old_text},
       .args = {"animdata.qz"},
       .out = banner + "can't allocate 1184 bytes for copying \"animdata.qz\" in memory\r\n",
       .refused_size = 1184,
       .refuse_file_mappings = true},
      // 100 entries of 8 bytes. Without the index no record can be written:
      // no AnimData.txt is written at all (the earlier one stays, rather
      // than a header alone) and no count line is printed.
      {.name = "no_memory_for_the_sorted_index",
       .given = {file("AnimData.qz", hundred_records()), old_text},
       .args = {"animdata.qz"},
       .out = banner + "can't allocate 800 bytes for animdata_sorted_name\r\n",
       .refused_size = 800},
      // Nodes come in chunks: after the first 64, a chunk of 128 (2,072
      // bytes) is asked for, then ever smaller ones down to a single node
      // (40 bytes). Eight refusals in a row leave the 65th record without a
      // node: it is reported, and a table lacking it is not written; the
      // other 99 records are not written either.
      {.name = "no_memory_for_one_node",
       .given = {file("AnimData.qz", hundred_records()), old_text},
       .args = {"animdata.qz"},
       .out = banner + "can't allocate 16 bytes for adding record 'A1' to the hash list # 114\r\n",
       .refused_size = 2072,
       .refused_count = 8},
      // Without working room for the sort (16 bytes an entry), the index is
      // sorted the slow way, equal names still in the order of the file.
      {.name = "no_memory_for_the_sort_scratch",
       .given = {file("AnimData.qz", hundred_records())},
       .args = {"animdata.qz"},
       .out = banner + "100 records writen into AnimData.txt\r\n",
       .written = {file("AnimData.txt", hundred_records_text())},
       .refused_size = 1600},

      // Text to binary: 100 slots of 8 bytes.
      {.name = "no_memory_for_the_record_slots",
       .given = {file("AnimData.txt", hundred_records_text()), old_binary},
       .args = {"animdata.txt"},
       .out = banner + "can't allocate 800 bytes for animdata_records\r\n",
       .refused_size = 800},
      // Without room to group the records by bucket (4 bytes a record), or
      // to remember the names warned about (128 slots of 8 bytes), the same
      // bytes and warnings come out the slow way.
      {.name = "no_memory_for_grouping_by_bucket",
       .given = {file("AnimData.txt", many_lines())},
       .args = {"animdata.txt"},
       .out = many_lines_out,
       .written = {file("AnimData.qz", many_lines_binary())},
       .refused_size = 102 * 4},
      {.name = "no_memory_for_the_duplicate_report",
       .given = {file("AnimData.txt", many_lines())},
       .args = {"animdata.txt"},
       .out = many_lines_out,
       .written = {file("AnimData.qz", many_lines_binary())},
       .refused_size = 128 * 8},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(OutOfMemory, ToolRun, ::testing::ValuesIn(out_of_memory_cases()),
                         case_name);

// Memory running out at every point in turn: the N-th request and all later
// ones are refused, for N = 1, 2, ... until a run meets no refusal. Every run
// must end cleanly with one of the tool's own outcomes: a message in its own
// words and nothing written (an existing output left as it was), a fatal
// error with its exit code, or a complete, exact conversion.
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  EXPECT_EQ(from, text.size()) << "output does not end with CR LF";
  return lines;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string file_bytes(const scratch& s, const std::string& name) {
  return fs::exists(s.dir() / name) ? read_file(s.dir() / name) : "(absent)";
}

// Fails for every entry of the directory but the tables and error.txt, such
// as a new file left behind.
void expect_nothing_else(const scratch& s) {
  for (const auto& [name, e] : s.listing()) {
    EXPECT_TRUE(name == "AnimData.qz" || name == "AnimData.txt" || name == "error.txt")
        << "\"" << name << "\" left behind";
  }
}

// Runs the tool with the N-th and later requests refused (and the library
// settings of `also`), for growing N, and hands each result to `check`;
// returns how many runs met a refusal. A failing run does not end the sweep,
// so that a later fault (a crash, say) shows as well; ten failing runs do.
template <typename Check>
int sweep(const std::vector<entry>& given, const std::string& argument,
          const std::vector<std::string>& also, Check check) {
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failing_runs = 0;
  for (int n = 1; n <= 1000; ++n) {
    const int failures_before = result.total_part_count();
    scratch s;
    if (!s.ready()) return n;
    for (const entry& e : given) s.place(e);
    std::vector<std::string> settings = also;
    settings.push_back("QUORVEX_FAIL_ALLOC_FROM=" + std::to_string(n));
    const run_result r = s.run({argument}, s.allocation_settings(settings));
    const auto refusals = s.refusals().requests;
    const bool refused = !refusals.empty();
    {
      SCOPED_TRACE("requests refused from the " + std::to_string(n) + "-th on" +
                   (refused ? ", the first of " + std::to_string(refusals[0].second) + " bytes"
                            : " (none was)"));
      if (r.problem.empty()) {
        EXPECT_TRUE(starts_with(r.out, banner)) << r.out;
        expect_nothing_else(s);
        check(s, r, refused);
      } else {
        ADD_FAILURE() << r.problem << "\nstdout: " << r.out << "\nstderr: " << r.err;
      }
    }
    if (result.total_part_count() > failures_before && ++failing_runs == 10) {
      ADD_FAILURE() << "sweep stopped after ten failing runs";
      return n;
    }
    if (!refused) return n - 1;
  }
  ADD_FAILURE() << "still refusing after 1000 requests";
  return 1000;
}

}  // namespace

TEST(OutOfMemorySweep, BinaryToTextEndsCleanlyWhereverMemoryRunsOut) {
  if (const std::string why = why_no_failing_allocations(); !why.empty()) GTEST_SKIP() << why;
  // Walking (bucket 13), Zeta (52), abc (198): 1,504 bytes.
  const std::string input =
      qz({{13, {record("Walking", 1)}}, {52, {record("Zeta", 2)}}, {198, {record("abc", 3)}}});
  // In name order.
  const std::string whole_text =
      text_header() + line("abc", "3", "0") + line("Walking", "1", "0") + line("Zeta", "2", "0");
  const std::string old_text = "earlier text\r\n";
  const std::string no_copy = "can't allocate 1504 bytes for copying \"animdata.qz\" in memory";

  // As the input comes, mapped into memory where the system allows; then
  // with every mapping refused, so that the input is read into a copy.
  struct variant {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> reached;  // outcomes that some run must meet
  };
  const variant variants[] = {
      {"input as it comes", {}, {"node", "index"}},
      {"input not mapped", {"QUORVEX_FAIL_MAP_FILES=1"}, {"not mapped", no_copy, "node", "index"}},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::set<std::string> seen;
    const int runs =
        sweep({file("AnimData.qz", input), file("AnimData.txt", old_text)}, "animdata.qz",
              v.settings, [&](const scratch& s, const run_result& r, bool refused) {
                if (!s.refusals().mappings.empty()) seen.insert("not mapped");
                EXPECT_EQ(file_bytes(s, "AnimData.qz"), input) << "the input was changed";
                const std::vector<std::string> out = lines_of(r.out.substr(banner.size()));
                const std::string text = file_bytes(s, "AnimData.txt");
                // A record that gets no node is reported.
                const auto is_node_message = [](const std::string& l) {
                  return starts_with(l, "can't allocate 16 bytes for adding record '");
                };
                if (r.exit_code == 1) {
                  // Memory ran out when the output was to be opened: the fatal
                  // message on standard error and, if error.txt could be made,
                  // there too; nothing else printed, nothing written.
                  EXPECT_TRUE(out.empty()) << r.out;
                  EXPECT_EQ(r.err, "can't open AnimData.txt\r\n");
                  const std::string error = file_bytes(s, "error.txt");
                  EXPECT_TRUE(error == "(absent)" || error == r.err) << error;
                  EXPECT_EQ(text, old_text) << "AnimData.txt was touched";
                  seen.insert("fatal");
                  return;
                }
                ASSERT_EQ(r.exit_code, 0);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(file_bytes(s, "error.txt"), "(absent)");
                ASSERT_FALSE(out.empty());
                if (out[0] == "can't open \"animdata.qz\"" || out[0] == no_copy) {
                  EXPECT_EQ(out.size(), 1u);
                  EXPECT_EQ(text, old_text) << "AnimData.txt was touched";
                  seen.insert(out[0]);
                  return;
                }
                // Records left out for want of a node, and the index that could not
                // be had for the others: each reported, and then nothing written,
                // no count line printed.
                std::size_t i = 0;
                for (; i < out.size() && is_node_message(out[i]); ++i) seen.insert("node");
                const std::size_t nodes_made = 3 - i;
                if (i < out.size() && nodes_made > 0 &&
                    out[i] == "can't allocate " + std::to_string(8 * nodes_made) +
                                  " bytes for animdata_sorted_name") {
                  seen.insert("index");
                  ++i;
                }
                if (i > 0) {
                  EXPECT_EQ(i, out.size()) << "printed after a record was lost: " << r.out;
                  EXPECT_EQ(text, old_text) << "AnimData.txt was written without every record";
                  return;
                }
                ASSERT_EQ(out.size(), 1u) << r.out;
                EXPECT_EQ(out[0], "3 records writen into AnimData.txt");
                EXPECT_EQ(difference(whole_text, text), "");
                (void)refused;
              });
    EXPECT_GT(runs, 0);
    for (const std::string& kind : v.reached) {
      EXPECT_EQ(seen.count(kind), 1u) << "never reached: " << kind;
    }
  }
}

TEST(OutOfMemorySweep, TextToBinaryEndsCleanlyWhereverMemoryRunsOut) {
  if (const std::string why = why_no_failing_allocations(); !why.empty()) GTEST_SKIP() << why;
  const std::string input = many_lines();
  const std::string old_binary = "earlier binary";
  std::set<std::string> seen;

  const int runs =
      sweep({file("AnimData.txt", input), file("AnimData.qz", old_binary)}, "animdata.txt", {},
            [&](const scratch& s, const run_result& r, bool refused) {
              EXPECT_EQ(file_bytes(s, "AnimData.txt"), input) << "the input was changed";
              const std::string binary = file_bytes(s, "AnimData.qz");
              if (r.exit_code == 1) {
                // The fatal message on standard error and, if error.txt could
                // be made, there too.
                EXPECT_TRUE(r.err == "can't open AnimData.txt\r\n" ||
                            r.err == "can't open for writing AnimData.qz\r\n")
                    << r.err;
                const std::string error = file_bytes(s, "error.txt");
                EXPECT_TRUE(error == "(absent)" || error == r.err) << error;
                EXPECT_EQ(binary, old_binary) << "AnimData.qz was touched";
                seen.insert("fatal");
                return;
              }
              ASSERT_EQ(r.exit_code, 0);
              EXPECT_EQ(r.err, "");
              EXPECT_EQ(file_bytes(s, "error.txt"), "(absent)");
              const std::vector<std::string> out = lines_of(r.out.substr(banner.size()));
              if (out.size() == 1 && starts_with(out[0], "can't allocate ")) {
                EXPECT_TRUE(out[0] == "can't allocate 816 bytes for animdata_records" ||
                            out[0] == "can't allocate 161 bytes for animdata_records[0]" ||
                            out[0] == "can't allocate 161 bytes for animdata_records[64]")
                    << out[0];
                EXPECT_EQ(binary, old_binary) << "AnimData.qz was touched";
                seen.insert(out[0]);
                return;
              }
              EXPECT_EQ(banner + r.out.substr(banner.size()), many_lines_out);
              EXPECT_EQ(difference(many_lines_binary(), binary), "");
              (void)refused;
            });
  EXPECT_GT(runs, 0);
  for (const char* kind : {"can't allocate 816 bytes for animdata_records",
                           "can't allocate 161 bytes for animdata_records[0]",
                           "can't allocate 161 bytes for animdata_records[64]"}) {
    EXPECT_EQ(seen.count(kind), 1u) << "never reached: " << kind;
  }
}

}  // namespace quorvex_e2e
