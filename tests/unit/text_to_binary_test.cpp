#include "convert/text_to_binary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorvex::convert {
namespace {

using namespace std::string_view_literals;
using table::record_buffer;

std::vector<record_buffer> buffers_named(const std::vector<std::string_view>& names) {
  std::vector<record_buffer> buffers;
  for (std::string_view name : names) {
    record_buffer b{};
    b.record = test::named(name);
    b.bucket = 0xAB;  // a name_hash left by the reader: reset by the report
    buffers.push_back(b);
  }
  return buffers;
}

struct report {
  std::string printed;
  std::vector<int> flags;
};

// Runs the report; with `name_set_refused`, every request it makes is
// refused, and it must then take the slow way to the same warnings and flags.
// Only a table with two equal neighbours asks for memory.
report run_report(std::vector<record_buffer>& buffers, bool name_set_refused = false) {
  std::vector<record_buffer*> pointers;
  for (record_buffer& b : buffers) pointers.push_back(&b);
  test::failing_allocator memory;
  if (name_set_refused) memory.refuse_from(1);
  test::string_sink messages;
  report_duplicates(pointers.data(), static_cast<std::int32_t>(pointers.size()), "AnimData.qz",
                    memory, messages);
  bool equal_neighbours = false;
  for (std::size_t k = 1; k < buffers.size(); ++k) {
    equal_neighbours |= table::compare_names(buffers[k - 1].record, buffers[k].record) == 0;
  }
  EXPECT_EQ(memory.refused(), name_set_refused && equal_neighbours);
  report r;
  r.printed = messages.text();
  for (const record_buffer& b : buffers) r.flags.push_back(b.bucket);
  return r;
}

std::string warning(std::string_view name) {
  return "warning : '" + std::string(name) + "' is present more than once in AnimData.qz\n";
}

// The file name is printed whole, however long, after a name of at most 7
// bytes cut at its first zero byte.
TEST(ReportDuplicates, WarningSpellsTheNameAndTheFileWhole) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{11}, std::size_t{300}}) {
    const std::string file(length, 'f');
    std::vector<record_buffer> buffers =
        buffers_named({"Ab\0cd"sv, "AB"sv, "ABCDEFGH", "abcdefgh"});
    std::vector<record_buffer*> pointers;
    for (record_buffer& b : buffers) pointers.push_back(&b);
    test::failing_allocator memory;
    test::string_sink messages;
    report_duplicates(pointers.data(), 4, file.c_str(), memory, messages);
    EXPECT_EQ(messages.text(), "warning : 'Ab' is present more than once in " + file +
                                   "\nwarning : 'ABCDEFG' is present more than once in " + file +
                                   "\n");
  }
}

TEST(ReportDuplicates, NeighbouringNames) {
  struct duplicate_case {
    std::vector<std::string_view> names;
    std::vector<std::string_view> warned;
    std::vector<int> flags;
  };
  const duplicate_case cases[] = {
      {{"X", "X", "Y", "X"}, {"X"}, {1, 1, 0, 1}},
      {{"X", "Y", "X"}, {}, {0, 0, 0}},
      {{"X", "X", "X"}, {"X"}, {1, 1, 1}},
      {{"X", "X", "Y", "Y"}, {"X", "Y"}, {1, 1, 1, 1}},
      {{"Walking", "WALKING"}, {"Walking"}, {1, 1}},
      {{"WALKING", "walking", "Walking"}, {"WALKING"}, {1, 1, 1}},
      {{"X", "X", "Y", "X", "X"}, {"X"}, {1, 1, 0, 1, 1}},
      // Only records from the first warned pair on are flagged.
      {{"A", "b", "a", "A"}, {"a"}, {0, 0, 1, 1}},
      {{"Y", "X", "X", "Y", "Y"}, {"X", "Y"}, {0, 1, 1, 1, 1}},
      {{"AB\0x"sv, "ab\0y"sv}, {"AB"}, {1, 1}},  // bytes after the name's end
      {{"", ""}, {""}, {1, 1}},
      {{"ABCDEFGH", "abcdefgh"}, {"ABCDEFG"}, {1, 1}},  // printed with at most 7 bytes
      {{"X"}, {}, {0}},
      {{}, {}, {}},
  };
  for (const duplicate_case& c : cases) {
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.names) + (refused ? " without memory" : ""));
      std::vector<record_buffer> buffers = buffers_named(c.names);
      const report r = run_report(buffers, refused);
      std::string expected;
      for (std::string_view name : c.warned) expected += warning(name);
      EXPECT_EQ(r.printed, expected);
      EXPECT_EQ(r.flags, c.flags);
    }
  }
}

// Random sequences of names, checked against the model's warnings. The
// flags follow from them: a record is flagged once its name has been warned
// about at a pair that starts at or before it.
void compare_with_model(std::mt19937& rng, const std::vector<std::string>& pool,
                        std::size_t max_count) {
  std::vector<std::string_view> names;
  const std::size_t count = rng() % (max_count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    // Often the same name again, so that neighbouring pairs are common.
    if (!names.empty() && rng() % 3 == 0) {
      names.push_back(names.back());
    } else {
      names.push_back(pool[rng() % pool.size()]);
    }
  }
  std::vector<tablegen::record> records;
  for (std::string_view name : names) records.push_back(test::model_record(name, 0, 0));
  std::string expected;
  std::vector<int> expected_flags(count, 0);
  for (const std::string& warned : tablegen::duplicate_names(records)) {
    expected += warning(warned);
    const tablegen::record as_warned = test::model_record(warned, 0, 0);
    std::size_t first = 0;
    while (tablegen::compare_names(records[first], as_warned) != 0 ||
           tablegen::compare_names(records[first + 1], as_warned) != 0) {
      ++first;
    }
    for (std::size_t i = first; i < count; ++i) {
      if (tablegen::compare_names(records[i], as_warned) == 0) expected_flags[i] = 1;
    }
  }
  for (const bool refused : {false, true}) {
    std::vector<record_buffer> buffers = buffers_named(names);
    const report got = run_report(buffers, refused);
    ASSERT_EQ(got.printed, expected) << testing::PrintToString(names) << refused;
    ASSERT_EQ(got.flags, expected_flags) << testing::PrintToString(names) << refused;
  }
}

TEST(ReportDuplicates, AgreesWithTheModel) {
  std::mt19937 rng(4242);
  const std::vector<std::string> few = {"a", "A", "b", "B", "ab", "AB", "aB", "", "A_", "\xE9"};
  for (int i = 0; i < 400; ++i) compare_with_model(rng, few, 40);

  // Many distinct names, so that many are warned about in one report.
  std::vector<std::string> many;
  const std::string letters = "aAbBcC_9";
  for (char x : letters) {
    for (char y : letters) {
      for (char z : letters) many.push_back({x, y, z});
    }
  }
  for (int i = 0; i < 20; ++i) compare_with_model(rng, many, 3000);
}

// The conversion of a text table file, in a scratch directory of its own.
class TextToBinary : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ready()); }

  struct result {
    outcome status;
    std::string messages;
    std::int32_t count;
  };
  static result convert(const char* text_name = "AnimData.txt",
                        const char* binary_name = "AnimData.qz") {
    test::failing_allocator memory;
    test::string_sink messages;
    table::text_table records(memory);
    const outcome status = text_to_binary(text_name, binary_name, records, memory, messages);
    return {status, messages.text(), records.count()};
  }

  test::scratch_directory scratch_;
};

TEST_F(TextToBinary, WritesTheModelsBinaryTable) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::dense, 300, 21);
  const test::model_files files = test::files_of(model);
  test::make_file("AnimData.txt", files.text);
  test::make_file("AnimData.qz", "an older, longer binary table than the one written now");
  const result r = convert();
  EXPECT_EQ(r.status, outcome::done);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.count, 300);
  EXPECT_EQ(test::file_bytes("AnimData.qz"), files.rewritten);
  EXPECT_EQ(test::file_bytes("AnimData.txt"), files.text) << "the input was changed";
}

TEST_F(TextToBinary, TextIsFoundWhateverItsLetterCase) {
  const tablegen::record ab = test::model_record("AB", 5, 6);
  const std::vector<tablegen::record> records = {ab};
  test::make_file("animdata.TXT", tablegen::sorted_text_table(records));
  const result r = convert();
  EXPECT_EQ(r.status, outcome::done);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(test::file_bytes("AnimData.qz"), tablegen::bucketed_binary_table(records));
}

TEST_F(TextToBinary, MissingTextOrUnwritableBinaryLeavesEverythingAsItWas) {
  EXPECT_EQ(convert().status, outcome::cannot_open_input);
  EXPECT_EQ(test::file_bytes("AnimData.qz"), "(absent)");

  test::make_file("AnimData.txt", tablegen::text_header());
  ASSERT_TRUE(std::filesystem::create_directory("AnimData.qz"));
  const result r = convert();
  EXPECT_EQ(r.status, outcome::cannot_open_output);
  EXPECT_EQ(r.messages, "");
  EXPECT_TRUE(std::filesystem::is_directory("AnimData.qz"));
}

}  // namespace
}  // namespace quorvex::convert
