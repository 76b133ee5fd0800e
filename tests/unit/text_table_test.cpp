// The text table as the public text_table reads it: the records of each
// line, in line order, with the name token's forms, the integer reads and
// their failures; the counts of data lines and records; the lines that do
// not hold one record. Each case is read from memory and from a stream
// through the public interface, and through the reader's small windows, so
// that lines, names and numbers are split at every point. Then what a read
// table does: its binary table, and the names it finds twice.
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

#include "platform/threads.h"
#include "quorvex/quorvex.h"
#include "table/scan.h"
#include "table/text_reader.h"
#include "test_support.h"

namespace quorvex {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using test::event;
namespace ev = test::ev;

// What reading a text gave: how it ended, the counts, every record (its 160
// bytes as stored) with its bucket, in line order, and the lines that do not
// hold one record, as events.
struct reading {
  status result = status::ok;
  std::int64_t size = 0;
  std::int64_t data_lines = 0;
  std::int64_t records_met = 0;
  std::vector<std::string> records;
  std::vector<int> buckets;
  std::vector<event> lines;
  bool operator==(const reading&) const = default;
};

// The 160 bytes of the record a view shows.
std::string image_of(const record_view& v) {
  std::string bytes(v.name, name_size);
  bytes += tablegen::le32(static_cast<std::uint32_t>(v.frames_per_direction));
  bytes += tablegen::le32(static_cast<std::uint32_t>(v.animation_speed));
  bytes.append(reinterpret_cast<const char*>(v.frame_data), frame_count);
  return bytes;
}

// Reads `text` from the source `window` names: through the public table
// from an exact-size copy in memory (from_memory) or from a temporary file
// (default_window); otherwise through the reader itself, from a file read
// through a window of that many bytes. Reading reports nothing but memory
// refused.
reading read_text(std::string_view text, std::size_t window, allocator& memory) {
  reading r;
  test::recorder events;
  if (window == test::from_memory || window == test::default_window) {
    options how;
    how.memory = &memory;
    text_table table(events, how);
    if (window == test::from_memory) {
      const auto data = test::exact_copy(text);
      r.result = table.read(data.get(), text.size());
    } else {
      std::FILE* f = test::temporary_file(text);
      EXPECT_NE(f, nullptr);
      r.result = table.read(f);
      std::fclose(f);
    }
    EXPECT_EQ(events.count(test::event_kind::memory_refused), events.events().size());
    r.size = table.size();
    r.data_lines = table.data_lines();
    r.records_met = table.records_met();
    for (std::int64_t i = 0; i < table.size(); ++i) {
      const record_view v = table.record(i);
      r.records.push_back(image_of(v));
      r.buckets.push_back(v.bucket);
    }
    events.clear();
    table.report_lines();
    r.lines = events.events();
    return r;
  }
  test::source_of source(text, window, memory);
  table::record_store store(memory);
  r.result = table::read_text_table(source.in(), store, events, platform::parallel_plan());
  EXPECT_EQ(events.count(test::event_kind::memory_refused), events.events().size());
  r.size = store.count();
  r.data_lines = store.shape().data_lines;
  r.records_met = store.shape().records;
  for (std::int64_t i = 0; i < store.count(); ++i) {
    const table::record_buffer& b = *store.animdata_records()[i];
    r.records.emplace_back(reinterpret_cast<const char*>(&b.record), table::record_size);
    r.buckets.push_back(b.bucket);
  }
  const table::misaligned_lines& lines = store.misaligned();
  for (int i = 0; i < lines.listed_count; ++i) {
    r.lines.push_back(ev::line_not_one_record(lines.listed[i]));
  }
  if (lines.more > 0) r.lines.push_back(ev::more_lines_not_one_record(lines.more));
  return r;
}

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
  int bucket;
};

void expect_record(const std::string& got, int got_bucket, const expected_record& e,
                   const std::string& label) {
  ASSERT_EQ(got.size(), 160u) << label;
  std::string name(e.name);
  name.resize(8, '\0');
  const auto* u = reinterpret_cast<const unsigned char*>(got.data());
  EXPECT_EQ(got.substr(0, 8), name) << label << ": name";
  EXPECT_EQ(tablegen::load_le32(u + 8), e.fpd) << label << ": FramesPerDirection";
  EXPECT_EQ(tablegen::load_le32(u + 12), e.speed) << label << ": AnimationSpeed";
  const frames stored(u + 16, u + 160);
  EXPECT_EQ(stored, e.frame_data) << label << ": FrameData";
  EXPECT_EQ(got_bucket, e.bucket) << label << ": bucket";
}

// Each test reads its text from every source: see read_text.
class TextReader : public testing::TestWithParam<std::size_t> {
 protected:
  reading parse(std::string_view text) { return read_text(text, GetParam(), memory_); }

  // Reads `text` and checks the counts and every record.
  void expect_table(std::string_view text, const std::vector<expected_record>& records,
                    std::int64_t data_lines, std::int64_t records_met) {
    const std::string label = testing::PrintToString(std::string(text.substr(0, 60)));
    const reading got = parse(text);
    ASSERT_EQ(got.result, status::ok) << label;
    ASSERT_EQ(got.size, static_cast<std::int64_t>(records.size())) << label;
    EXPECT_EQ(got.data_lines, data_lines) << label;
    EXPECT_EQ(got.records_met, records_met) << label;
    for (std::size_t i = 0; i < records.size(); ++i) {
      expect_record(got.records[i], got.buckets[i], records[i],
                    label + " record " + std::to_string(i));
    }
  }

  test::failing_allocator memory_;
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
    int bucket;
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
    int bucket;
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
    int bucket;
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
        text, {{"ABCDEFG", 5, 6, f, 220}, {name, 6, 6, all_of(f[143]), static_cast<int>(name[0])}},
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
    const int bucket = 'N' + names[i][1] + (i >= 10 ? names[i][2] : 0);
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
    const reading got = parse(c.text);
    ASSERT_EQ(got.result, status::ok) << label;
    std::vector<event> expected;
    for (const std::int64_t n : c.listed) expected.push_back(ev::line_not_one_record(n));
    if (c.more > 0) expected.push_back(ev::more_lines_not_one_record(c.more));
    EXPECT_EQ(got.lines, expected) << label;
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
    const reading got = parse(test::files_of(model).text);
    ASSERT_EQ(got.result, status::ok);
    ASSERT_EQ(got.size, 150);
    EXPECT_EQ(got.data_lines, 150);
    EXPECT_EQ(got.records_met, 150);
    EXPECT_EQ(got.lines, std::vector<event>{});
    for (std::size_t i = 0; i < 150; ++i) {
      const tablegen::record& want = model.records[model.text_order[i]];
      ASSERT_EQ(got.records[i], tablegen::image(want)) << "line " << i;
      ASSERT_EQ(got.buckets[i], tablegen::name_hash(want)) << "line " << i;
    }
  }
}

void expect_same_reading(const reading& got, const reading& want, const std::string& where) {
  ASSERT_EQ(got.result, want.result) << where;
  ASSERT_EQ(got.size, want.size) << where;
  EXPECT_EQ(got.data_lines, want.data_lines) << where;
  EXPECT_EQ(got.records_met, want.records_met) << where;
  EXPECT_EQ(got.lines, want.lines) << where;
  EXPECT_EQ(got.buckets, want.buckets) << where;
  for (std::size_t i = 0; i < want.records.size(); ++i) {
    ASSERT_EQ(got.records[i], want.records[i]) << where << " record " << i;
  }
}

// The text of a model table with its forms varied at random: line ends of
// every kind, blank lines, separators of several blanks, hexadecimal, octal
// and signed numbers, values left out or added, stray bytes. Read through a
// window, or from a stream, it must give exactly what it gives from memory.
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
    const reading reference = read_text(text, test::from_memory, memory);
    ASSERT_EQ(reference.result, status::ok) << label;
    for (const std::size_t window : test::all_windows()) {
      if (window == test::from_memory) continue;
      expect_same_reading(read_text(text, window, memory), reference,
                          label + " through " + test::window_name(window));
    }
  }
}

// More records than one chunk of record buffers holds (65,536), some 20 MB
// of text: read from memory and from a stream only.
using TextReaderLarge = TextReader;

INSTANTIATE_TEST_SUITE_P(Sources, TextReaderLarge,
                         testing::Values(test::from_memory, test::default_window),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return test::window_name(info.param);
                         });

TEST_P(TextReaderLarge, ManyRecords) {
  constexpr int count = 66000;
  std::string rest;
  for (std::size_t i = 0; i < 1 + frame_count; ++i) rest += " 7";
  std::string text = "H";
  text.reserve(text.size() + count * (rest.size() + 10));
  // Each line's FramesPerDirection is its number, so that every record is
  // seen to be one of its own.
  for (int i = 0; i < count; ++i) text += "\nAB " + std::to_string(i) + rest;
  const reading got = parse(text);
  ASSERT_EQ(got.result, status::ok);
  ASSERT_EQ(got.size, count);
  EXPECT_EQ(got.data_lines, count);
  EXPECT_EQ(got.records_met, count);
  for (int i = 0; i < count; i += 997) {
    expect_record(got.records[i], got.buckets[i], {"AB", i, 7, all_of(7), 131}, std::to_string(i));
  }
  int numbered = 0;
  for (int i = 0; i < count; ++i) {
    numbered +=
        tablegen::load_le32(reinterpret_cast<const unsigned char*>(got.records[i].data()) + 8) == i;
  }
  EXPECT_EQ(numbered, count);
}

// ---------------------------------------------------------------------------
// A text table once read.

std::string zeros(int values) {
  std::string text;
  for (int i = 0; i < values; ++i) text += "\t0";
  return text;
}

std::string with_header(const std::string& lines) {
  return tablegen::text_header() + lines;
}

TEST(TextTable, ReadOnceFromBytesOrAStream) {
  const std::string text = with_header(line("AB", 1, 2, ramp(0)) + "\r\n");
  test::recorder events;
  text_table table(events);
  ASSERT_EQ(table.read(test::bytes_of(text), text.size()), status::ok);
  // A second read, of anything, changes nothing.
  const std::string other =
      with_header(line("CD", 3, 4, ramp(0)) + "\r\n" + line("EF", 5, 6, ramp(0)));
  EXPECT_EQ(table.read(test::bytes_of(other), other.size()), status::read_failed);
  std::FILE* f = test::temporary_file(other);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(table.read(f), status::read_failed);
  std::fclose(f);
  ASSERT_EQ(table.size(), 1);
  EXPECT_EQ(table.record(0).frames_per_direction, 1);

  // No stream at all.
  text_table none(events);
  EXPECT_EQ(none.read(nullptr), status::read_failed);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(events.events(), std::vector<event>{});

  // No record outside [0, size()).
  for (const std::int64_t outside : {std::int64_t{-1}, std::int64_t{1}, INT64_MAX}) {
    EXPECT_EQ(table.record(outside).name, nullptr);
    EXPECT_EQ(table.record(outside).bucket, -1);
  }
}

// A stream that reports an error, not its end.
TEST(TextTable, StreamErrorIsAFailedRead) {
  test::scratch_directory scratch;
  ASSERT_TRUE(scratch.ready());
  std::FILE* f = test::unreadable_stream("AnimData.txt", with_header(line("AB", 1, 2, ramp(0))));
  ASSERT_NE(f, nullptr);
  test::recorder events;
  text_table table(events);
  EXPECT_EQ(table.read(f), status::read_failed);
  std::fclose(f);
  EXPECT_EQ(events.events(), std::vector<event>{});
}

// Line 1 is skipped whatever it holds, and told when it is not the header
// line: its first field (up to a tab, a space or the line's end), after a
// UTF-8 byte-order mark at the very start, is CofName or "CofName", in any
// letter case. A text of no bytes has no line 1 to tell.
TEST(TextTable, HeaderLineIsTheFirstFieldOfLineOne) {
  struct header_case {
    std::string_view text;
    bool header;
  };
  const header_case cases[] = {
      {"CofName\tFramesPerDirection\tAnimationSpeed\r\n", true},
      {"cofname\r\n", true},
      {"COFNAME and more", true},
      {"\"CofName\"\tx", true},
      {"\xEF\xBB\xBF"
       "CofName\t",
       true},
      {"\xEF\xBB\xBF\"cofNAME\"", true},
      {"", true},
      {"CofNames\t", false},
      {"Cof Name", false},
      {" CofName", false},
      {"CofName\v", false},  // a vertical tab does not end the field
      {"\"CofName", false},
      {"x\xEF\xBB\xBF"
       "CofName",
       false},
      {"\xEF\xBB"
       "CofName",
       false},
      {"\r\nCofName\r\n", false},  // line 1 is empty
  };
  for (const header_case& c : cases) {
    for (const bool from_stream : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + (from_stream ? " (stream)" : ""));
      const std::string text = std::string(c.text) + "\r\n" + line("AB", 1, 2, ramp(0)) + "\r\n";
      const std::string bytes = c.text.empty() ? std::string() : text;
      test::recorder events;
      text_table table(events);
      if (from_stream) {
        std::FILE* f = test::temporary_file(bytes);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(table.read(f), status::ok);
        std::fclose(f);
      } else {
        ASSERT_EQ(table.read(test::bytes_of(bytes), bytes.size()), status::ok);
      }
      table.report_header();
      EXPECT_EQ(events.events(), c.header
                                     ? std::vector<event>{}
                                     : std::vector<event>{{test::event_kind::header_line_missing}});
    }
  }
}

// On request, each record keeps the line it starts on, counting blank lines
// and every kind of line end; otherwise none is kept.
TEST(TextTable, LinesKeptOnRequest) {
  std::vector<std::string> fields = value_fields(5, 6, ramp(3));
  const std::vector<std::string> head(fields.begin(), fields.begin() + 102);
  const std::vector<std::string> rest(fields.begin() + 102, fields.end());
  const std::string text = std::string(header) + "\r\n" +                // line 1
                           "\r\n" +                                      // 2
                           line("AB", 1, 0, ramp(0)) + "\r\n" +          // 3
                           line("CD", 2, 0, ramp(0)) + "\n\n" +          // 4, 5
                           line("EF", 3, 0, ramp(0)) + "\r" +            // 6
                           "GH" + values_text(head, "\t") + "\r\n" +     // 7
                           values_text(rest, "\t").substr(1) + "\r\n" +  // 8
                           line("IJ", 4, 0, ramp(0));                    // 9
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "lines kept" : "no lines kept");
    options how;
    how.keep_lines = keep;
    test::recorder events;
    text_table table(events, how);
    ASSERT_EQ(table.read(test::bytes_of(text), text.size()), status::ok);
    EXPECT_EQ(table.data_lines(), 6);
    EXPECT_EQ(table.records_met(), 5);
    ASSERT_EQ(table.size(), 5);
    std::vector<std::int64_t> lines;
    for (std::int64_t i = 0; i < 5; ++i) lines.push_back(table.record(i).line);
    EXPECT_EQ(lines, keep ? (std::vector<std::int64_t>{3, 4, 6, 7, 9})
                          : (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
  }
}

// The fields of records that hold one line each whose stored value differs
// from what was written: a name of more than 7 bytes (after its quotes),
// a number out of its column's range or written in octal, as written (its
// sign, prefix and digits, at most 24 bytes) and as stored. The first ten
// in file order, then how many more.
TEST(TextTable, ValuesNotStoredAsWritten) {
  std::string thirty(30, '0');
  thirty[0] = '1';
  const std::string text =
      std::string(header) + "\r\n" +
      // Line 2: the name, FramesPerDirection and four FrameData values; not
      // 0x7fffffff, 0x1F, +7, 007 or 00, which are stored as written.
      "ABCDEFGHI\t4294967295\t0x7fffffff\t300\t-1\t010\t0377\t0x1F\t+7\t007\t00" + zeros(136) +
      "\r\n" +
      // Line 3: a quoted name of 8 bytes, and a number of 30 digits.
      "\"ABCDEFGH\"\t1\t1\t" + thirty + zeros(143) + "\r\n" +
      // Line 4 lacks a value and does not hold one record: not looked at.
      "KL\t1\t1\t0400" + zeros(142) + "\r\n" +
      // Line 5 holds one.
      "MN" + zeros(146) + "\r\n" +
      // Line 6: twelve bytes of 256.
      "OP\t1\t1" +
      [] {
        std::string values;
        for (int i = 0; i < 12; ++i) values += "\t256";
        return values;
      }() +
      zeros(132) + "\r\n";
  test::recorder events;
  text_table table(events);
  ASSERT_EQ(table.read(test::bytes_of(text), text.size()), status::ok);
  table.report_values();
  const auto note = [](std::int64_t line, int column, std::string written, std::string stored,
                       bool cut = false) {
    event e{test::event_kind::value_not_stored_as_written, line, column};
    e.name = std::move(written);
    e.stored = std::move(stored);
    e.cut = cut;
    return e;
  };
  EXPECT_EQ(events.events(), (std::vector<event>{
                                 note(2, 0, "ABCDEFGHI", "ABCDEFG"),
                                 note(2, 1, "4294967295", "-1"),
                                 note(2, 3, "300", "44"),
                                 note(2, 4, "-1", "255"),
                                 note(2, 5, "010", "8"),
                                 note(2, 6, "0377", "255"),
                                 note(3, 0, "\"ABCDEFGH\"", "ABCDEFG"),
                                 note(3, 3, thirty.substr(0, 24), "0", true),
                                 note(6, 3, "256", "0"),
                                 note(6, 4, "256", "0"),
                                 {test::event_kind::more_values_not_stored_as_written, 10},
                             }));
}

// The binary table written from `text` of `records` records: grouped by
// bucket, or with the 4 bytes a record that grouping takes refused, one pass
// per bucket.
std::string binary_table_of(const std::string& text, std::size_t records, bool grouping,
                            test::recorder& events) {
  test::failing_allocator memory;
  options how;
  how.memory = &memory;
  text_table table(events, how);
  EXPECT_EQ(table.read(test::bytes_of(text), text.size()), status::ok);
  if (!grouping) memory.refuse_size(records * 4);
  test::vector_sink binary;
  EXPECT_EQ(table.write_binary(binary), status::ok);
  EXPECT_EQ(memory.refused(), !grouping);
  return binary.str();
}

// The binary table of a text: every record in the block of its name's
// bucket, each block's records in line order, the values stored as signed
// 32-bit little-endian numbers. Without the 4 bytes a record that group the
// records by bucket, one pass per bucket writes the same bytes.
TEST(TextTable, BinaryTableGroupsTheRecordsByBucketInLineOrder) {
  // AB and BA lie in bucket 131 (65 + 66), CD in 135 (67 + 68).
  const std::string text =
      with_header(line("AB", -2, 0x12345678, ramp(1)) + "\r\n" + line("CD", 256, -1, ramp(2)) +
                  "\r\n" + line("BA", INT32_MIN, INT32_MAX, ramp(3)) + "\r\n");
  std::string ab = "AB\0\0\0\0\0\0"s + "\xFE\xFF\xFF\xFF" + "\x78\x56\x34\x12";
  std::string cd = "CD\0\0\0\0\0\0"s + "\x00\x01\x00\x00"s + "\xFF\xFF\xFF\xFF";
  std::string ba = "BA\0\0\0\0\0\0"s + "\x00\x00\x00\x80"s + "\xFF\xFF\xFF\x7F";
  for (std::size_t j = 0; j < frame_count; ++j) {
    ab += static_cast<char>(1 + j);
    cd += static_cast<char>(2 + j);
    ba += static_cast<char>(3 + j);
  }
  const std::string zeros(4, '\0');
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    if (b == 131) {
      expected += "\x02\0\0\0"s + ab + ba;
    } else if (b == 135) {
      expected += "\x01\0\0\0"s + cd;
    } else {
      expected += zeros;
    }
  }
  ASSERT_EQ(expected.size(), 1024u + 3 * 160);
  for (const bool grouping : {true, false}) {
    SCOPED_TRACE(grouping ? "grouped" : "one pass per bucket");
    test::recorder events;
    EXPECT_EQ(binary_table_of(text, 3, grouping, events), expected);
    EXPECT_EQ(events.events(), std::vector<event>{});
  }

  // No records: 256 empty blocks.
  const std::string empty = tablegen::text_header();
  test::recorder events;
  text_table table(events);
  ASSERT_EQ(table.read(test::bytes_of(empty), empty.size()), status::ok);
  test::vector_sink binary;
  EXPECT_EQ(table.write_binary(binary), status::ok);
  EXPECT_EQ(binary.str(), std::string(1024, '\0'));
}

// Names of every kind, as the model files them.
TEST(TextTable, BinaryTableOfManyNamesIsTheModels) {
  std::mt19937 rng(7);
  const std::string letters = "ABCabcXYZxyz_09\xE9";
  std::vector<tablegen::record> records;
  std::string lines;
  for (int i = 0; i < 300; ++i) {
    // Names of 2 to 7 bytes: a name of one byte would take the value after
    // it into its token.
    std::string name(2 + rng() % 6, ' ');
    for (char& c : name) c = letters[rng() % letters.size()];
    records.push_back(test::model_record(name, i, -i, static_cast<unsigned char>(i)));
    lines += tablegen::text_line(records.back());
  }
  const std::string text = with_header(lines);
  const std::string expected = tablegen::bucketed_binary_table(records);
  for (const bool grouping : {true, false}) {
    SCOPED_TRACE(grouping ? "grouped" : "one pass per bucket");
    test::recorder events;
    EXPECT_TRUE(binary_table_of(text, 300, grouping, events) == expected)
        << "not the model's table";
  }
}

// ---------------------------------------------------------------------------
// Names that stand on two neighbouring lines.

// A text whose data lines hold the given names, each between double
// quotes (so that a name of one byte or none reads back as itself), every
// value 0.
std::string text_of_names(const std::vector<std::string_view>& tokens) {
  std::string lines;
  for (const std::string_view token : tokens) {
    lines += "\"" + std::string(token) + "\"\t0\t0";
    for (std::size_t j = 0; j < frame_count; ++j) lines += "\t0";
    lines += "\r\n";
  }
  return with_header(lines);
}

// The records the lines of those names read back as: the first 7 bytes of
// each name, zero-filled.
std::vector<tablegen::record> records_of_names(const std::vector<std::string_view>& tokens) {
  std::vector<tablegen::record> records;
  for (const std::string_view token : tokens) {
    records.push_back(tablegen::make_raw_record(token.substr(0, 7), 0, 0));
  }
  return records;
}

// Reads the text of `tokens` and reports its duplicates, twice: with memory,
// and with every request refused after the read, when the report takes its
// slower way to the same names. Gives the events of each report.
std::vector<std::vector<event>> duplicates_of(const std::vector<std::string_view>& tokens) {
  const std::string text = text_of_names(tokens);
  std::vector<std::vector<event>> reports;
  for (const bool refused : {false, true}) {
    test::failing_allocator memory;
    test::recorder events;
    options how;
    how.memory = &memory;
    text_table table(events, how);
    EXPECT_EQ(table.read(test::bytes_of(text), text.size()), status::ok);
    EXPECT_EQ(table.size(), static_cast<std::int64_t>(tokens.size()));
    if (refused) memory.refuse_from_now_on();
    table.report_duplicates();
    reports.push_back(events.events());
    // Nothing changes: a second report tells the same names again.
    events.clear();
    table.report_duplicates();
    EXPECT_EQ(events.events(), reports.back()) << "a second report";
    if (refused && tokens.size() >= 2) {
      EXPECT_TRUE(memory.refused());
    }
  }
  return reports;
}

TEST(TextTableDuplicates, NeighbouringNames) {
  struct duplicate_case {
    std::vector<std::string_view> tokens;
    std::vector<std::string_view> warned;
  };
  const duplicate_case cases[] = {
      {{"X", "X", "Y", "X"}, {"X"}},
      {{"X", "Y", "X"}, {}},
      {{"X", "X", "X"}, {"X"}},
      {{"X", "X", "Y", "Y"}, {"X", "Y"}},
      {{"Walking", "WALKING"}, {"Walking"}},
      {{"WALKING", "walking", "Walking"}, {"WALKING"}},
      {{"X", "X", "Y", "X", "X"}, {"X"}},  // once per name, however many pairs
      {{"A", "b", "a", "A"}, {"a"}},       // spelled as the first record of its first pair
      {{"Y", "X", "X", "Y", "Y"}, {"X", "Y"}},
      {{"AB\0x"sv, "ab\0y"sv}, {"AB"}},         // bytes after the name's end
      {{"", ""}, {""}},                         // the empty name
      {{"ABCDEFGH", "abcdefgh"}, {"ABCDEFG"}},  // names of at most 7 bytes
      {{"X"}, {}},
      {{}, {}},
  };
  for (const duplicate_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tokens));
    const std::vector<event> expected = test::duplicate_events(records_of_names(c.tokens));
    std::vector<std::string_view> names;
    for (const event& e : expected) names.push_back(e.name);
    ASSERT_EQ(names, c.warned) << "the model";
    for (const std::vector<event>& report : duplicates_of(c.tokens)) {
      EXPECT_EQ(report, expected);
    }
  }
  // The bucket told is that of the first record of the pair, bytes after
  // the name's end included: A, B, zero, x.
  EXPECT_EQ(duplicates_of({"AB\0x"sv, "ab\0y"sv})[0],
            std::vector<event>{ev::duplicate_name("AB", 65 + 66 + 'X')});
}

// Random sequences of names, checked against the model.
TEST(TextTableDuplicates, AgreeWithTheModel) {
  std::mt19937 rng(4242);
  const auto check = [&](const std::vector<std::string>& pool, std::size_t max_count) {
    std::vector<std::string_view> tokens;
    const std::size_t count = rng() % (max_count + 1);
    for (std::size_t i = 0; i < count; ++i) {
      // Often the same name again, so that neighbouring pairs are common.
      if (!tokens.empty() && rng() % 3 == 0) {
        tokens.push_back(tokens.back());
      } else {
        tokens.push_back(pool[rng() % pool.size()]);
      }
    }
    const std::vector<event> expected = test::duplicate_events(records_of_names(tokens));
    for (const std::vector<event>& report : duplicates_of(tokens)) {
      ASSERT_EQ(report, expected) << testing::PrintToString(tokens);
    }
  };
  const std::vector<std::string> few = {"a", "A", "b", "B", "ab", "AB", "aB", "", "A_", "\xE9"};
  for (int i = 0; i < 300; ++i) check(few, 40);

  // Many distinct names, so that many are told in one report.
  std::vector<std::string> many;
  const std::string letters = "aAbBcC_9";
  for (char x : letters) {
    for (char y : letters) {
      for (char z : letters) many.push_back({x, y, z});
    }
  }
  for (int i = 0; i < 10; ++i) check(many, 3000);
}

}  // namespace
}  // namespace quorvex
