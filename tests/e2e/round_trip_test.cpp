// A hand-made binary table converted to text, back to binary and to text
// again: the binary table comes back byte for byte, and so does the text.
// Then larger made tables both ways, checked against the format model.
#include <cctype>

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

// Records from a fixed pseudo-random sequence: names of 2 to 7 bytes, as
// names must be to read back as written (letters, digits, punctuation and a
// byte from 0x80, never white space or a double quote), about one in `repeat_one_in` repeating an
// earlier name with the case of its letters drawn anew; every value over its whole range.
std::vector<tg::record> made_records(std::uint64_t seed, std::size_t count,
                                     std::uint32_t repeat_one_in) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.#@\xE9";
  std::uint64_t state = seed;
  const auto next = [&](std::uint32_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(((state >> 32) * below) >> 32);
  };
  std::vector<tg::record> records;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name;
    if (i > 0 && next(repeat_one_in) == 0) {
      name = tg::name_of(records[next(static_cast<std::uint32_t>(i))]);
      for (char& c : name) {
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 && next(2) == 0) c ^= 0x20;
      }
    } else {
      name.resize(2 + next(6));
      for (char& c : name) c = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    }
    std::vector<unsigned char> frames(144);
    for (unsigned char& f : frames) f = static_cast<unsigned char>(next(256));
    records.push_back(tg::make_raw_record(name, static_cast<std::int32_t>(next(0xFFFFFFFFu)),
                                          static_cast<std::int32_t>(next(0xFFFFFFFFu)), frames));
  }
  return records;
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
