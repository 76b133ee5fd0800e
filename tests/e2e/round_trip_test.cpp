// A hand-made binary table converted to text, back to binary and to text
// again: the binary table comes back byte for byte, and so does the text.
// Then larger made tables both ways, checked against the format model, on
// one thread and on several.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

TEST(RoundTrip, BinaryTextBinaryText) {
  std::vector<int> counting(144);
  for (int i = 0; i < 144; ++i) counting[i] = i;
  // Every record in the bucket of its name, each bucket in name order, so
  // that writing the text back gives the same bytes.
  const std::string binary =
      qz({{13, {record("Walking", 8, 12, {1, 2, 3}), record("WALKING", 9, 12, {4})}},
          {198, {record("abc", 0xFFFFFFFFu, 0x80000000u, {255})}},
          {220, {record("ABCDEFG", 100000, 7, counting)}},
          {245, {record("Run", 5, 6)}}});
  const std::string text = text_header() + line("abc", "-1", "-2147483648", {255}) +
                           line("ABCDEFG", "100000", "7", counting) + line("Run", "5", "6") +
                           line("Walking", "8", "12", {1, 2, 3}) + line("WALKING", "9", "12", {4});

  scratch s;
  s.place(file("AnimData.qz", binary));

  SCOPED_TRACE("binary to text");
  expect_result(s.run({"animdata.qz"}), banner + "5 records writen into AnimData.txt\r\n", 0);
  expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                     {"AnimData.txt", file("AnimData.txt", text)}});
  if (HasFailure()) return;

  SCOPED_TRACE("text to binary");
  std::filesystem::remove(s.dir() / "AnimData.qz");
  expect_result(s.run({"animdata.txt"}),
                banner + "5 records writen into AnimData.qz\r\n\r\n" +
                    "warning : 'Walking' is present more than once in AnimData.qz\r\n",
                0);
  expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                     {"AnimData.txt", file("AnimData.txt", text)}});
  if (HasFailure()) return;

  SCOPED_TRACE("binary to text again");
  std::filesystem::remove(s.dir() / "AnimData.txt");
  expect_result(s.run({"animdata.qz"}), banner + "5 records writen into AnimData.txt\r\n", 0);
  expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                     {"AnimData.txt", file("AnimData.txt", text)}});
}

// Larger tables both ways, every byte and every warning checked against the
// format model of the table generator, which shares no code with the tool.
TEST(RoundTrip, ModelledTables) {
  struct table_case {
    std::uint64_t seed;
    std::size_t count;
    std::uint32_t repeat_one_in;
  };
  const table_case cases[] = {{1, 3000, 20}, {2, 600, 2}};
  for (const table_case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::vector<tg::record> records = made_records(c.seed, c.count, c.repeat_one_in);
    const std::string binary = tg::bucketed_binary_table(records);
    const std::vector<tg::record> lines = tg::in_name_order(tg::in_bucket_order(records));
    const std::string text = tg::sorted_text_table(tg::in_bucket_order(records));
    const std::string warnings = tg::duplicate_warnings(lines);
    const std::string count = std::to_string(c.count);
    ASSERT_FALSE(warnings.empty());

    scratch s;
    s.place(file("AnimData.qz", binary));
    if (HasFatalFailure()) return;
    expect_result(s.run({"animdata.qz"}), banner + count + " records writen into AnimData.txt\r\n",
                  0);
    expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                       {"AnimData.txt", file("AnimData.txt", text)}});
    if (HasFailure()) return;

    std::filesystem::remove(s.dir() / "AnimData.qz");
    expect_result(s.run({"animdata.txt"}),
                  banner + count + " records writen into AnimData.qz\r\n\r\n" + warnings, 0);
    expect_listing(s, {{"AnimData.qz", file("AnimData.qz", tg::bucketed_binary_table(lines))},
                       {"AnimData.txt", file("AnimData.txt", text)}});
  }
}

}  // namespace
}  // namespace quorvex_e2e

namespace quorvex_e2e {
namespace {

// A table large enough to be read and written on several threads (more than
// 4 MiB of text after the header, more than 16,384 records to write) gives
// the same bytes and messages on one thread as on two or three, both ways;
// and so does its text with a blank after the last value of one line, which
// the threads must not read past: the next record's name begins with that
// blank, and that line is pointed out.
TEST(RoundTrip, SameBytesOnAnyNumberOfThreads) {
  const made_table t = make_table(41, 40000, 20);
  ASSERT_GT(t.text.size() - tg::text_header_size, std::size_t{4} << 20);
  ASSERT_FALSE(t.warnings.empty());

  // The blank ends the line of record 20,000, line 20,002.
  const std::size_t k = 20000;
  std::string edited_text = tg::text_header();
  for (std::size_t i = 0; i < t.records.size(); ++i) {
    std::string l = tg::text_line(t.records[i]);
    if (i == k) l.insert(l.size() - 2, " ");
    edited_text += l;
  }
  std::vector<tg::record> edited = t.records;
  const std::string renamed = (" " + tg::name_of(t.records[k + 1])).substr(0, 7);
  std::fill(edited[k + 1].bytes.begin(), edited[k + 1].bytes.begin() + 8, 0);
  std::copy(renamed.begin(), renamed.end(), edited[k + 1].bytes.begin());
  const std::string edited_binary = tg::bucketed_binary_table(edited);
  const std::string edited_warnings = "warning : AnimData.txt line " + std::to_string(k + 2) +
                                      " does not hold one record of 147 values\r\n" +
                                      tg::duplicate_warnings(edited);

  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("QUORVEX_THREADS=") + threads);
    const std::vector<std::string> settings = {std::string("QUORVEX_THREADS=") + threads};
    scratch s;
    s.place(file("AnimData.qz", t.binary));
    if (HasFatalFailure()) return;
    expect_result(s.run({"animdata.qz"}, settings),
                  banner + "40000 records writen into AnimData.txt\r\n", 0);
    expect_listing(s, {{"AnimData.qz", file("AnimData.qz", t.binary)},
                       {"AnimData.txt", file("AnimData.txt", t.text)}});

    std::filesystem::remove(s.dir() / "AnimData.qz");
    expect_result(s.run({"animdata.txt"}, settings),
                  banner + "40000 records writen into AnimData.qz\r\n\r\n" + t.warnings, 0);
    expect_listing(s, {{"AnimData.qz", file("AnimData.qz", t.binary)},
                       {"AnimData.txt", file("AnimData.txt", t.text)}});

    s.place(file("AnimData.txt", edited_text));
    expect_result(s.run({"animdata.txt"}, settings),
                  banner + "40000 records writen into AnimData.qz\r\n\r\n" + edited_warnings, 0);
    expect_listing(s, {{"AnimData.qz", file("AnimData.qz", edited_binary)},
                       {"AnimData.txt", file("AnimData.txt", edited_text)}});
  }
}

}  // namespace
}  // namespace quorvex_e2e
