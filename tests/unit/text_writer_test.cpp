// The text table as binary_table::write_text writes it: the header line,
// then one line per record, each field in its form, every line ending in
// CR LF. And the room one line may take, which the line formatter relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvex/quorvex.h"
#include "table/text_writer.h"
#include "test_support.h"

namespace quorvex {
namespace {

using namespace std::string_view_literals;

std::string repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// The header line, as worked out from the column names.
std::string header_line() {
  std::string expected = "CofName\tFramesPerDirection\tAnimationSpeed\tFrameData000";
  for (int n = 1; n <= 143; ++n) {
    const char digits[] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                           static_cast<char>('0' + n % 10), '\0'};
    expected += "\tFrameData";
    expected += digits;
  }
  EXPECT_EQ(expected.size(), 1913u);
  return expected + "\r\n";
}

// The text written from a binary table of `file`'s bytes, checked to begin
// with the header line, without it.
std::string lines_of(const std::string& file) {
  test::recorder events;
  const auto data = test::exact_copy(file);
  const binary_table table(data.get(), file.size(), events);
  EXPECT_EQ(table.state(), status::ok);
  test::vector_sink text;
  EXPECT_EQ(table.write_text(text), status::ok);
  EXPECT_EQ(events.events(), std::vector<test::event>{});
  const std::string written = text.str();
  const std::string header = header_line();
  EXPECT_EQ(written.substr(0, header.size()), header);
  return written.substr(header.size());
}

// The line of one record: its name field, its two values and its FrameData
// bytes as stored.
std::string line_of(std::string_view name_field, std::int32_t frames_per_direction,
                    std::int32_t animation_speed, const std::vector<unsigned char>& frames = {}) {
  return lines_of(tablegen::binary_table(
      {{0,
        {tablegen::make_raw_record(name_field, frames_per_direction, animation_speed, frames)}}}));
}

TEST(WriteText, HeaderLineAloneForATableOfNoRecords) {
  EXPECT_EQ(lines_of(std::string(1024, '\0')), "");
}

TEST(WriteText, WorkedExample) {
  const std::string expected = "AB12CDE\t8\t256\t0\t1\t2\t255" + repeat("\t0", 140) + "\r\n";
  ASSERT_EQ(expected.size(), 305u);
  EXPECT_EQ(line_of("AB12CDE\x7F"sv, 8, 256, {0, 1, 2, 255}), expected);
}

TEST(WriteText, NameIsItsBytesUpToTheFirstZeroAtMostSeven) {
  struct name_case {
    std::string_view field;  // the 8 bytes of the name field, zero-filled
    std::string_view written;
  };
  const name_case cases[] = {
      {"\0XYZ"sv, ""},
      {"Q", "Q"},
      {"abc\0de"sv, "abc"},
      {"ABCDEFG", "ABCDEFG"},
      {"ABCDEFGH", "ABCDEFG"},
      {"A\nB", "A\r\nB"},  // an LF leaves as CR LF, like any line end
      {"\n\n\n\n\n\n\n\n", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"\t \r\"\x80\xFF", "\t \r\"\x80\xFF"},  // everything else as it is
  };
  const std::string tail = "\t0\t0" + repeat("\t0", 144) + "\r\n";
  for (const name_case& c : cases) {
    EXPECT_EQ(line_of(c.field, 0, 0), std::string(c.written) + tail)
        << testing::PrintToString(std::string(c.field));
  }
}

TEST(WriteText, NumberForms) {
  std::vector<unsigned char> frames(frame_count, 0);
  frames[0] = 0xFF;
  frames[1] = 10;
  frames[2] = 100;
  frames[143] = 9;
  EXPECT_EQ(line_of("N", -1, INT32_MIN, frames),
            "N\t-1\t-2147483648\t255\t10\t100" + repeat("\t0", 140) + "\t9\r\n");
  EXPECT_EQ(line_of("N", INT32_MAX, -10), "N\t2147483647\t-10" + repeat("\t0", 144) + "\r\n");
}

// Lines in name order, one per record, whatever blocks the records lie in.
TEST(WriteText, OneLinePerRecordInNameOrder) {
  const tablegen::record a = test::model_record("A\nB", 1, 0);
  const tablegen::record zz = test::model_record("Zz", 2, 0);
  const tablegen::record b = test::model_record("b", 3, 0);
  const std::string zeros = repeat("\t0", 144);
  EXPECT_EQ(
      lines_of(tablegen::binary_table({{200, {zz}}, {3, {b, a}}})),
      "A\r\nB\t1\t0" + zeros + "\r\n" + "b\t3\t0" + zeros + "\r\n" + "Zz\t2\t0" + zeros + "\r\n");
}

// The model's tables of every kind give the model's text.
TEST(WriteText, ModelTables) {
  for (const tablegen::table_kind kind :
       {tablegen::table_kind::sparse, tablegen::table_kind::dense, tablegen::table_kind::dups,
        tablegen::table_kind::sample}) {
    SCOPED_TRACE(tablegen::kind_name(kind));
    const test::model_files files = test::files_of(tablegen::generate(kind, 700, 29));
    EXPECT_TRUE(lines_of(files.binary) == files.text.substr(tablegen::text_header_size))
        << "not the model's text";
  }
}

// The line formatter writes into room for the longest line and 4 bytes
// more: a line of the largest fields must fit, in a block of exactly that
// room, where the sanitizers see a write past it.
TEST(FormatRecordLine, LongestLineFitsItsRoom) {
  table::animdata_record r = test::named("\n\n\n\n\n\n\n\n");
  table::store_le32(r.FramesPerDirection, INT32_MIN);
  table::store_le32(r.AnimationSpeed, INT32_MIN);
  std::memset(r.FrameData, 0xFF, sizeof r.FrameData);
  const std::size_t room = table::max_line_size + 4;
  const std::unique_ptr<char[]> buffer(new char[room]);
  const char* end = table::format_record_line(buffer.get(), r);
  const std::string line(static_cast<const char*>(buffer.get()), end);
  EXPECT_EQ(line, repeat("\r\n", 7) + "\t-2147483648\t-2147483648" + repeat("\t255", 144) + "\r\n");
  EXPECT_EQ(line.size(), table::max_line_size);
}

}  // namespace
}  // namespace quorvex
