#include "table/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "table/scan.h"
#include "test_support.h"

namespace quorvex::table {
namespace {

using namespace std::string_view_literals;

using frames = std::vector<int>;

// FrameData values start, start + 1, ... (kept below 256 by the caller).
frames ramp(int start) {
  frames f(frame_count);
  for (std::size_t j = 0; j < frame_count; ++j) f[j] = (start + static_cast<int>(j)) % 256;
  return f;
}

frames all_of(int value) {
  return frames(frame_count, value);
}

// The text of the given values, each preceded by `separator`.
std::string values_text(const std::vector<std::string>& values, std::string_view separator) {
  std::string text;
  for (const std::string& v : values) {
    text += separator;
    text += v;
  }
  return text;
}

std::vector<std::string> value_fields(std::int32_t fpd, std::int32_t speed, const frames& f,
                                      std::size_t frame_fields = frame_count) {
  std::vector<std::string> fields = {std::to_string(fpd), std::to_string(speed)};
  for (std::size_t j = 0; j < frame_fields; ++j) fields.push_back(std::to_string(f[j]));
  return fields;
}

// A record line as the writer makes it, without its line end.
std::string line(std::string_view name, std::int32_t fpd, std::int32_t speed, const frames& f,
                 std::string_view separator = "\t") {
  return std::string(name) + values_text(value_fields(fpd, speed, f), separator);
}

constexpr std::string_view header = "CofName\tFramesPerDirection\tAnimationSpeed\tFrameData000";

struct expected_record {
  std::string_view name;  // bytes 0 to 6 of the name field, zero-filled
  std::int32_t fpd;
  std::int32_t speed;
  frames frame_data;
  unsigned bucket;
};

void expect_record(const record_buffer* r, const expected_record& e, const std::string& label) {
  ASSERT_NE(r, nullptr) << label;
  std::string name(e.name);
  name.resize(8, '\0');
  EXPECT_EQ(std::string(r->record.CofName, 8), name) << label << ": name";
  EXPECT_EQ(load_le32(r->record.FramesPerDirection), e.fpd) << label << ": FramesPerDirection";
  EXPECT_EQ(load_le32(r->record.AnimationSpeed), e.speed) << label << ": AnimationSpeed";
  const frames got(std::begin(r->record.FrameData), std::end(r->record.FrameData));
  EXPECT_EQ(got, e.frame_data) << label << ": FrameData";
  EXPECT_EQ(r->bucket, e.bucket) << label << ": bucket byte";
}

// Each test reads its text from memory and from a file through windows of
// every size, so that lines, names and numbers are split at every point, the
// reads that parse straight from the buffer meet the end of a window, and the
// second pass seeks back into the file.
class TextReader : public testing::TestWithParam<std::size_t> {
 protected:
  struct outcome {
    read_status status;
    std::int32_t count;
    std::int64_t data_lines;
    std::int64_t records;
  };

  // Reads `text` into a new table, from the source of the test's parameter.
  outcome parse(std::string_view text) {
    table_.reset();
    table_.emplace(memory_);
    messages_ = {};
    test::source_of source(text, GetParam(), memory_);
    const read_status status = read_text_table(source.in(), *table_, messages_);
    return {status, table_->count(), table_->shape().data_lines, table_->shape().records};
  }

  record_buffer* const* slots() const { return table_->animdata_records(); }

  // Reads `text` and checks the count, the shape and every record.
  void expect_table(std::string_view text, const std::vector<expected_record>& records,
                    std::int64_t data_lines, std::int64_t records_met) {
    const std::string label = testing::PrintToString(std::string(text.substr(0, 60)));
    const outcome got = parse(text);
    ASSERT_EQ(got.status, read_status::ok) << label;
    ASSERT_EQ(got.count, static_cast<std::int32_t>(records.size())) << label;
    EXPECT_EQ(got.data_lines, data_lines) << label;
    EXPECT_EQ(got.records, records_met) << label;
    EXPECT_EQ(messages_.text(), "") << label;
    // With no data lines the slot array is empty and asks for no memory.
    if (data_lines > 0) {
      ASSERT_NE(slots(), nullptr) << label;
    } else {
      EXPECT_EQ(slots(), nullptr) << label;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      expect_record(slots()[i], records[i], label + " record " + std::to_string(i));
    }
  }

  test::failing_allocator memory_;
  test::string_sink messages_;
  std::optional<text_table> table_;
};

INSTANTIATE_TEST_SUITE_P(Sources, TextReader, testing::ValuesIn(test::all_windows()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return test::window_name(info.param);
                         });

TEST_P(TextReader, NoDataLines) {
  for (std::string_view text : {""sv, "CofName\tFramesPerDirection"sv, "CofName\r\n"sv,
                                "CofName\n"sv, "CofName\r\n\r\n\n\r\r"sv, "\r\n"sv, "\n\n\r"sv}) {
    expect_table(text, {}, 0, 0);
  }
}

TEST_P(TextReader, LineEndsOfEveryKindAndBlankLines) {
  const expected_record ab{"AB", 5, 6, ramp(0), 131};
  const expected_record cd{"CD", -7, 300, ramp(100), 135};
  const expected_record ef{"EF", 0, 1, ramp(200), 139};
  const std::string a = line("AB", 5, 6, ramp(0));
  const std::string c = line("CD", -7, 300, ramp(100));
  const std::string e = line("EF", 0, 1, ramp(200));
  for (const std::string& text : {
           std::string(header) + "\r\n" + a + "\r\n" + c + "\r\n" + e + "\r\n",
           std::string(header) + "\n" + a + "\n" + c + "\n" + e,
           std::string(header) + "\r" + a + "\r" + c + "\r" + e + "\r",
           std::string(header) + "\r\n\r\n" + a + "\n\n" + c + "\r" + e + "\r\n\r\n\n\r",
       }) {
    expect_table(text, {ab, cd, ef}, 3, 3);
  }
  // The first line is skipped whatever it holds.
  expect_table(a + "\r\n" + c + "\r\n", {cd}, 1, 1);
}

TEST_P(TextReader, NameTokens) {
  const frames f = ramp(10);
  const std::string values = values_text(value_fields(5, 6, f), "\t");
  struct name_case {
    std::string_view token;
    std::string_view name;
    unsigned bucket;
  };
  const name_case cases[] = {
      {"\"ABCDEFG\"", "ABCDEFG", 220},  // the quoted form of a 7-character name
      {"ABCDEFG", "ABCDEFG", 220},
      {"ABCDEFGH", "ABCDEFG", 220},
      {"ABCDEFGHI", "ABCDEFG", 220},
      {"ABCDEFGHIJ", "ABCDEFG", 220},  // 10 bytes, the longest that reads as one
      {"walking", "walking", 13},
      // Between double quotes, the bytes between them, at most 7.
      {"\"AB\"", "AB", 131},
      {"\"ABCDEF\"", "ABCDEF", 65 + 66 + 67 + 68 + 69 + 70 - 256},
      {"\"ABCDEFGH\"", "ABCDEFG", 220},
      {"\"\"", "", 0},
      {"\"ABCDEFG\"X", "ABCDEFG", 220},  // a quoted 7-byte name and more
      {"\"AB", "\"AB", 34 + 65 + 66},    // no closing quote: the bytes as they are
      {"AB\"", "AB\"", 65 + 66 + 34},
      {"\x80\xFF", "\x80\xFF", 0x80 + 0xFF - 256},
  };
  for (const name_case& c : cases) {
    expect_table(std::string(header) + "\r\n" + std::string(c.token) + values + "\r\n",
                 {{c.name, 5, 6, f, c.bucket}}, 1, 1);
  }
}

TEST_P(TextReader, NothingOfAnEarlierNameReachesALaterOne) {
  // After the name of a 9-byte quoted token, and of a 10-byte one, the bytes
  // after a shorter name stay zero.
  const frames f = ramp(0);
  const std::string text = std::string(header) + "\r\n" + line("\"ABCDEFG\"", 1, 2, f) + "\r\n" +
                           line("\"AB\"", 3, 4, f) + "\r\n" + line("ABCDEFGHIJ", 5, 6, f) + "\r\n" +
                           line("AB", 7, 8, f) + "\r\n";
  expect_table(text,
               {{"ABCDEFG", 1, 2, f, 220},
                {"AB", 3, 4, f, 131},
                {"ABCDEFG", 5, 6, f, 220},
                {"AB", 7, 8, f, 131}},
               4, 4);
}

TEST_P(TextReader, SeparatorsOfSeveralTabsOrSpaces) {
  const frames f = ramp(50);
  const expected_record ab{"AB", 5, 6, f, 131};
  for (std::string_view separator : {"\t\t"sv, " "sv, "  \t "sv, "\t\v\f"sv}) {
    expect_table(std::string(header) + "\r\n" + line("AB", 5, 6, f, separator) + "\r\n", {ab}, 1,
                 1);
  }
}

TEST_P(TextReader, NumberTexts) {
  std::vector<std::string> fields = value_fields(0, 0, ramp(0));
  fields[0] = "4294967295";  // FramesPerDirection
  fields[1] = "0x7fffffff";  // AnimationSpeed
  fields[2] = "-1";          // FrameData000
  fields[3] = "256";
  fields[4] = "0x10";
  fields[5] = "017";
  fields[6] = "300";
  fields[7] = "+9";
  frames expected = ramp(0);
  expected[0] = 255;
  expected[1] = 0;
  expected[2] = 16;
  expected[3] = 15;
  expected[4] = 44;
  expected[5] = 9;
  expect_table(std::string(header) + "\r\nAB" + values_text(fields, "\t") + "\r\n",
               {{"AB", -1, INT32_MAX, expected, 131}}, 1, 1);
}

TEST_P(TextReader, LoneMinusRepeatsTheLastValueOfItsHolder) {
  const frames f = ramp(20);
  // First record: no value has been read into either holder yet, so a lone -
  // gives 0; the other fields are read from their own columns.
  std::vector<std::string> first = value_fields(5, 6, f);
  first[0] = "-";
  first[2] = "-";
  frames first_frames = f;
  first_frames[0] = 0;
  // Second record: the holders carry over from the first.
  std::vector<std::string> second = value_fields(7, 8, f);
  second[0] = "-";
  second[1] = "-";
  second[2 + 10] = "-";
  frames second_frames = f;
  second_frames[10] = f[9];
  const std::string text = std::string(header) + "\r\nAB" + values_text(first, "\t") + "\r\nCD" +
                           values_text(second, "\t") + "\r\n";
  expect_table(text, {{"AB", 0, 6, first_frames, 131}, {"CD", 6, 6, second_frames, 135}}, 2, 2);
}

TEST_P(TextReader, MissingLastValuesRepeatTheLastValueRead) {
  const frames f = ramp(1);
  const frames g = ramp(60);
  // Values up to FrameData099, then a line that begins with a letter.
  frames shortened = f;
  for (std::size_t j = 100; j < frame_count; ++j) shortened[j] = f[99];
  const std::string text = std::string(header) + "\r\nAB" +
                           values_text(value_fields(5, 6, f, 100), "\t") + "\r\n" +
                           line("CD", 7, 8, g) + "\r\n";
  expect_table(text, {{"AB", 5, 6, shortened, 131}, {"CD", 7, 8, g, 135}}, 2, 2);

  // Only FramesPerDirection: AnimationSpeed repeats it, and no FrameData value
  // has been read yet.
  const std::string only_fpd = std::string(header) + "\r\nAB\t5\r\n" + line("CD", 7, 8, g) + "\r\n";
  expect_table(only_fpd, {{"AB", 5, 5, all_of(0), 131}, {"CD", 7, 8, g, 135}}, 2, 2);
}

TEST_P(TextReader, EmptyAndOneCharacterNamesShiftTheValues) {
  // The token read passes over the separator and takes the FramesPerDirection
  // text as the rest of the name; every value lands one field early, and the
  // last FrameData byte fails at the next line's name, repeating the one before.
  const frames f = ramp(1);  // 1 to 144
  frames shifted(frame_count);
  for (std::size_t j = 0; j + 1 < frame_count; ++j) shifted[j] = f[j + 1];
  shifted[143] = shifted[142];
  const frames g = ramp(30);
  struct short_case {
    std::string_view name_text;
    std::string_view name;
    unsigned bucket;
  };
  for (const short_case& c : {short_case{"", "\t5", 9 + 53}, short_case{"X", "X5", 88 + 53}}) {
    const std::string text = std::string(header) + "\r\n" + line(c.name_text, 5, 6, f) + "\r\n" +
                             line("CD", 7, 8, g) + "\r\n";
    expect_table(text, {{c.name, 6, f[0], shifted, c.bucket}, {"CD", 7, 8, g, 135}}, 2, 2);
  }
}

TEST_P(TextReader, BlankAfterTheLastValueStartsTheNextRecord) {
  const frames f = ramp(3);
  const frames g = ramp(90);
  struct blank_case {
    std::string_view blank;
    std::string_view next_name;
    std::string_view name;
    unsigned bucket;
  };
  const blank_case cases[] = {
      {"\t", "CD", "\tCD", 9 + 67 + 68},
      {" ", "CD", " CD", 32 + 67 + 68},
      {"\t", "CDEFGHIJ", "\tCDEFGH", 9 + 67 + 68 + 69 + 70 + 71 + 72 - 256},  // cut to 7
  };
  for (const blank_case& c : cases) {
    const std::string text = std::string(header) + "\r\n" + line("AB", 5, 6, f) +
                             std::string(c.blank) + "\r\n" + line(c.next_name, 7, 8, g) + "\r\n";
    expect_table(text, {{"AB", 5, 6, f, 131}, {c.name, 7, 8, g, c.bucket}}, 2, 2);
  }
}

TEST_P(TextReader, LastLineOfOnlyBlanksIsARecordOfItsOwn) {
  const frames f = ramp(3);
  for (std::string_view last : {" \t \r\n"sv, " \t "sv, "\t\r\n\r\n"sv}) {
    const std::string text =
        std::string(header) + "\r\n" + line("ABCDEFG", 5, 6, f) + "\r\n" + std::string(last);
    const std::string_view name = last[0] == ' ' ? " "sv : "\t"sv;
    expect_table(
        text,
        {{"ABCDEFG", 5, 6, f, 220}, {name, 6, 6, all_of(f[143]), static_cast<unsigned>(name[0])}},
        2, 2);
  }
}

TEST_P(TextReader, MoreRecordsThanDataLinesKeepsOnePerLine) {
  const frames f = ramp(3);
  // A 147th value: the tab before it starts a further record.
  expect_table(std::string(header) + "\r\n" + line("AB", 5, 6, f) + "\t9\r\n",
               {{"AB", 5, 6, f, 131}}, 1, 2);
  // A letter where FrameData140 is due: every later read of the record fails
  // at it, and it starts a second record named by it and the next value
  // text; the CD line then becomes a third record, which has no slot.
  std::vector<std::string> fields = value_fields(5, 6, f);
  fields[2 + 140] = "x";
  frames stopped = f;
  for (std::size_t j = 140; j < frame_count; ++j) stopped[j] = f[139];
  const frames g = ramp(7);
  expect_table(
      std::string(header) + "\r\nAB" + values_text(fields, "\t") + "\r\n" + line("CD", 1, 2, g) +
          "\r\n",
      {{"AB", 5, 6, stopped, 131}, {"x144", f[142], f[143], all_of(f[139]), 88 + 49 + 52 + 52}}, 2,
      3);
}

TEST_P(TextReader, FewerRecordsThanDataLinesKeepsTheRecordsMet) {
  const frames f = ramp(3);
  // Values that go on past a line end into the next line.
  std::vector<std::string> fields = value_fields(5, 6, f);
  const std::vector<std::string> head(fields.begin(), fields.begin() + 102);
  const std::vector<std::string> rest(fields.begin() + 102, fields.end());
  expect_table(std::string(header) + "\r\nAB" + values_text(head, "\t") + "\r\n" +
                   values_text(rest, "\t").substr(1) + "\r\n",
               {{"AB", 5, 6, f, 131}}, 2, 1);

  // A line of only blanks followed by another data line: the two make one
  // record, named by the blank and the next line's name.
  const frames g = ramp(40);
  expect_table(std::string(header) + "\r\n" + line("AB", 5, 6, f) + "\r\n  \r\n" +
                   line("CD", 7, 8, g) + "\r\n",
               {{"AB", 5, 6, f, 131}, {" CD", 7, 8, g, 32 + 67 + 68}}, 3, 2);
}

TEST_P(TextReader, LargeValuesOverLinesOfMixedEnds) {
  const std::string_view names[] = {"N0", "N1", "N2", "N3", "N4",  "N5",
                                    "N6", "N7", "N8", "N9", "N10", "N11"};
  std::string text = std::string(header) + "\r\n\r\n";
  std::vector<expected_record> expected;
  for (int i = 0; i < 12; ++i) {
    text += line(names[i], -1000000 * i, 123456789 + i, ramp(i * 20));
    text += i % 3 == 0 ? "\n\n" : "\r";
    const unsigned bucket = 'N' + names[i][1] + (i >= 10 ? names[i][2] : 0);
    expected.push_back({names[i], -1000000 * i, 123456789 + i, ramp(i * 20), bucket});
  }
  expect_table(text, expected, 12, 12);
}

// The lines (numbered from 1, the header line) where a record starts that is
// not one record of 147 values on a line of its own: the first ten, then how
// many more.
TEST_P(TextReader, LinesThatDoNotHoldOneRecord) {
  const std::string good = line("CD", 7, 8, ramp(40));
  const std::string header_line = std::string(header) + "\r\n";
  std::vector<std::string> fields = value_fields(5, 6, ramp(3));
  const std::vector<std::string> head(fields.begin(), fields.begin() + 102);
  const std::vector<std::string> rest(fields.begin() + 102, fields.end());
  std::string many_blank_lines = header_line + good + "\r\n";
  for (int i = 0; i < 13; ++i) many_blank_lines += "  \r\n" + good + "\r\n";
  struct misaligned_case {
    std::string text;
    std::vector<std::int64_t> listed;
    std::int64_t more;
  };
  const misaligned_case cases[] = {
      {header_line + good + "\r\n" + good + "\n" + good + "\r", {}, 0},
      // Blank lines and line ends of every kind between the lines count too.
      {header_line + "\r\n" + good + "\n\n\r" + good + "\r\n", {}, 0},
      // A blank after the last value starts a record on the same line.
      {header_line + good + "\t\r\n" + good + "\r\n", {2}, 0},
      // Values that go on past a line end: the record starts on line 3.
      {header_line + good + "\r\nAB" + values_text(head, "\t") + "\r\n" +
           values_text(rest, "\t").substr(1) + "\r\n" + good + "\r\n",
       {3},
       0},
      // Blank lines after the header are no data lines: line 4 holds the
      // record that starts at the blank line 4 and ends on line 5.
      {header_line + "\r\n" + good + "\r\n \r\n" + good + "\r\n", {4}, 0},
      // A line that lacks its last value, has one too many, or a letter in
      // place of one is pointed out; the whole line after it is not, since
      // its record starts right after a line end.
      {header_line + good + "\r\nAB" +
           values_text(std::vector<std::string>(fields.begin(), fields.end() - 1), "\t") + "\r\n" +
           good + "\r\n",
       {3},
       0},
      {header_line + good + "\r\n" + good + "\t9\r\n" + good + "\r\n", {3}, 0},
      {header_line + good + "\r\nAB\t5\tx" +
           values_text(std::vector<std::string>(fields.begin() + 2, fields.end()), "\t") + "\r\n" +
           good + "\r\n",
       {3},
       0},
      // Thirteen lines of blanks, each starting a record that ends on the
      // next line: lines 3, 5, ..., 27.
      {many_blank_lines, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21}, 3},
  };
  for (const misaligned_case& c : cases) {
    const std::string label = testing::PrintToString(c.text.substr(header_line.size(), 40));
    ASSERT_EQ(parse(c.text).status, read_status::ok) << label;
    const misaligned_lines& got = table_->misaligned();
    EXPECT_EQ(std::vector<std::int64_t>(got.listed, got.listed + got.listed_count), c.listed)
        << label;
    EXPECT_EQ(got.more, c.more) << label;
  }
}

// A table of the independent model reads back as its records, in the order
// of its lines, each with the bucket of its name.
TEST_P(TextReader, ModelTablesReadBackAsTheirRecords) {
  for (const tablegen::table_kind kind :
       {tablegen::table_kind::sparse, tablegen::table_kind::dense, tablegen::table_kind::dups,
        tablegen::table_kind::sample}) {
    SCOPED_TRACE(tablegen::kind_name(kind));
    const tablegen::generated_table model = tablegen::generate(kind, 150, 11);
    const outcome got = parse(test::files_of(model).text);
    ASSERT_EQ(got.status, read_status::ok);
    ASSERT_EQ(got.count, 150);
    EXPECT_EQ(got.data_lines, 150);
    EXPECT_EQ(got.records, 150);
    for (std::size_t i = 0; i < 150; ++i) {
      const tablegen::record& want = model.records[model.text_order[i]];
      const record_buffer& r = *slots()[i];
      ASSERT_EQ(std::memcmp(&r.record, want.bytes.data(), record_size), 0) << "line " << i;
      ASSERT_EQ(r.bucket, tablegen::name_hash(want)) << "line " << i;
    }
  }
}

// The slot array, one 8-byte pointer a data line, is asked for once.
TEST_P(TextReader, SlotArrayThatCannotBeHadIsReportedWithItsSize) {
  std::string text = std::string(header) + "\r\n";
  for (int i = 0; i < 100; ++i) text += line("AB", i, 0, ramp(i)) + "\r\n";
  memory_.refuse_size(800);
  const outcome got = parse(text);
  EXPECT_EQ(got.status, read_status::out_of_memory);
  EXPECT_EQ(got.count, 0);
  EXPECT_EQ(messages_.text(), "can't allocate 800 bytes for animdata_records\n");
  ASSERT_EQ(memory_.refusals().size(), 1u);
  EXPECT_EQ(memory_.refusals()[0].size, 800u);
}

// Record buffers come in chunks of 64, then 128, ... When a chunk cannot be
// had, smaller ones are asked for, down to a single buffer and the chunk's
// small header; only then is the record reported, with the size of one
// buffer, and the reading stops with the records read before it.
TEST_P(TextReader, RecordBufferThatCannotBeHadIsReported) {
  struct chunk_case {
    int lines;
    int failing_record;
    std::size_t largest_chunk;  // in records
  };
  for (const chunk_case c : {chunk_case{3, 0, 64}, chunk_case{100, 64, 128}}) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    std::string text = std::string(header) + "\r\n";
    for (int i = 0; i < c.lines; ++i) text += line("AB", i, 0, ramp(i)) + "\r\n";
    // The last request of a read that succeeds is the chunk that fails here.
    const std::size_t before = memory_.requests();
    const std::size_t refusals_before = memory_.refusals().size();
    parse(text);
    ASSERT_EQ(table_->count(), c.lines);
    table_.reset();
    const std::size_t per_read = memory_.requests() - before;
    memory_.refuse_from(memory_.requests() + per_read);

    const outcome got = parse(text);
    EXPECT_EQ(got.status, read_status::out_of_memory);
    EXPECT_EQ(messages_.text(), "can't allocate 161 bytes for animdata_records[" +
                                    std::to_string(c.failing_record) + "]\n");
    ASSERT_EQ(got.count, c.failing_record);
    EXPECT_EQ(got.records, c.failing_record);
    for (int i = 0; i < got.count; ++i) {
      expect_record(slots()[i], {"AB", i, 0, ramp(i), 131}, "record " + std::to_string(i));
    }
    std::vector<test::failing_allocator::refusal> refusals = memory_.refusals();
    refusals.erase(refusals.begin(), refusals.begin() + refusals_before);
    ASSERT_FALSE(refusals.empty());
    const std::size_t header_size = refusals.back().size - sizeof(record_buffer);
    EXPECT_LT(header_size, 64u);
    std::vector<std::size_t> sizes;
    for (const auto& r : refusals) sizes.push_back(r.size);
    std::vector<std::size_t> chunks;
    for (std::size_t n = c.largest_chunk; n >= 1; n /= 2) {
      chunks.push_back(header_size + n * sizeof(record_buffer));
    }
    EXPECT_EQ(sizes, chunks);
    memory_.refuse_from(SIZE_MAX);
    table_.reset();
  }
}

// The text of a model table with its forms varied at random: line ends of
// every kind, blank lines, separators of several blanks, hexadecimal, octal
// and signed numbers, values left out or added, stray bytes. Read through a
// window, it must give exactly what it gives from memory.
TEST(TextReaderWindows, AgreeWithMemoryOnVariedText) {
  std::mt19937 rng(606);
  const std::string base =
      test::files_of(tablegen::generate(tablegen::table_kind::dense, 12, 5)).text;
  for (int round = 0; round < 25; ++round) {
    std::string text;
    for (std::size_t i = 0; i < base.size(); ++i) {
      const char c = base[i];
      const unsigned roll = rng() % 1000;
      if (c == '\r' && i + 1 < base.size() && base[i + 1] == '\n') {
        const char* ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r", " \r\n", "\r\n\t"};
        text += ends[rng() % std::size(ends)];
        ++i;
      } else if (c == '\t' && roll < 60) {
        const char* blanks[] = {" ", "\t\t", " \t ", "\v", "\f", ""};
        text += blanks[rng() % std::size(blanks)];
      } else if (c == '\t' && roll < 90) {
        const char* values[] = {"\t0x1F", "\t0777", "\t-12", "\t+3", "\t-", "\t08", "\tx"};
        text += values[rng() % std::size(values)];
        text += '\t';
      } else if (roll == 999) {
        text += static_cast<char>(rng() % 256);
      } else {
        text += c;
      }
    }
    const std::string label = "round " + std::to_string(round);
    test::failing_allocator memory;
    test::string_sink messages;
    text_table reference(memory);
    {
      test::source_of source(text, test::from_memory);
      ASSERT_EQ(read_text_table(source.in(), reference, messages), read_status::ok) << label;
    }
    for (const std::size_t window : test::all_windows()) {
      if (window == test::from_memory) continue;
      text_table got(memory);
      {
        test::source_of source(text, window, memory);
        ASSERT_EQ(read_text_table(source.in(), got, messages), read_status::ok) << label;
      }
      const std::string where = label + " through " + test::window_name(window);
      ASSERT_EQ(got.count(), reference.count()) << where;
      EXPECT_EQ(got.shape().data_lines, reference.shape().data_lines) << where;
      EXPECT_EQ(got.shape().records, reference.shape().records) << where;
      const misaligned_lines& a = got.misaligned();
      const misaligned_lines& b = reference.misaligned();
      EXPECT_EQ(std::vector<std::int64_t>(a.listed, a.listed + a.listed_count),
                std::vector<std::int64_t>(b.listed, b.listed + b.listed_count))
          << where;
      EXPECT_EQ(a.more, b.more) << where;
      for (std::int32_t i = 0; i < got.count(); ++i) {
        ASSERT_EQ(std::memcmp(got.animdata_records()[i], reference.animdata_records()[i],
                              sizeof(record_buffer)),
                  0)
            << where << " record " << i;
      }
    }
    EXPECT_EQ(messages.text(), "");
  }
}

// More records than one chunk of record buffers holds (65,536), some 20 MB
// of text: read from memory and through the default window only.
using TextReaderLarge = TextReader;

INSTANTIATE_TEST_SUITE_P(Sources, TextReaderLarge,
                         testing::Values(test::from_memory, test::default_window),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return test::window_name(info.param);
                         });

TEST_P(TextReaderLarge, ManyRecords) {
  constexpr int count = 66000;
  std::string one = "AB";
  for (std::size_t i = 0; i < 2 + frame_count; ++i) one += " 7";
  std::string text = "H";
  text.reserve(text.size() + count * (one.size() + 1));
  for (int i = 0; i < count; ++i) text += "\n" + one;
  const outcome got = parse(text);
  ASSERT_EQ(got.status, read_status::ok);
  ASSERT_EQ(got.count, count);
  EXPECT_EQ(got.data_lines, count);
  EXPECT_EQ(got.records, count);
  const expected_record a{"AB", 7, 7, all_of(7), 131};
  for (int i = 0; i < count; i += 997) expect_record(slots()[i], a, std::to_string(i));
  expect_record(slots()[count - 1], a, "last");
  // Every record has a buffer of its own.
  std::vector<const record_buffer*> buffers(slots(), slots() + count);
  std::sort(buffers.begin(), buffers.end());
  EXPECT_EQ(std::adjacent_find(buffers.begin(), buffers.end()), buffers.end());
}

}  // namespace
}  // namespace quorvex::table
