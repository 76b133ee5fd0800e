// The two conversions as a caller runs them: binary_to_text and
// text_to_binary into an output kept in memory, checked against the
// independent model, byte for byte, with every event in its order; the ways
// they end without converting; and conversions run one after another in
// one process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "quorvex/quorvex.h"
#include "test_support.h"

namespace quorvex {
namespace {

using namespace std::string_view_literals;
using test::event;
namespace ev = test::ev;

const tablegen::table_kind all_kinds[] = {tablegen::table_kind::sparse, tablegen::table_kind::dense,
                                          tablegen::table_kind::dups, tablegen::table_kind::sample};

// Runs text_to_binary on `text` from bytes, or from a stream.
status text_to_binary_of(const std::string& text, bool from_stream, output& out, observer& events,
                         const options& how = {}) {
  if (!from_stream) {
    const auto data = test::exact_copy(text);
    return text_to_binary(data.get(), text.size(), out, events, how);
  }
  std::FILE* f = test::temporary_file(text);
  EXPECT_NE(f, nullptr);
  const status result = text_to_binary(f, out, events, how);
  std::fclose(f);
  return result;
}

TEST(BinaryToText, ModelTables) {
  for (const tablegen::table_kind kind : all_kinds) {
    SCOPED_TRACE(tablegen::kind_name(kind));
    const test::model_files files = test::files_of(tablegen::generate(kind, 500, 17));
    test::failing_allocator memory;
    options how;
    how.memory = &memory;
    test::memory_output out;
    test::recorder events;
    const auto data = test::exact_copy(files.binary);
    EXPECT_EQ(binary_to_text(data.get(), files.binary.size(), out, events, how), status::ok);
    EXPECT_TRUE(out.str() == files.text) << "not the model's text";
    EXPECT_EQ(out.opens(), 1);
    EXPECT_TRUE(out.committed());
    EXPECT_EQ(out.commits(), 1);
    EXPECT_EQ(events.events(), std::vector<event>{ev::converted(500)});
  }
}

// Bytes that hold no whole record still make a table: the header line
// alone. No bytes at all make none.
TEST(BinaryToText, ShortOrEmptyInput) {
  for (const std::string_view input : {"\x05\x00\x00\x00"sv, "\x01\x02\x03"sv}) {
    test::memory_output out;
    test::recorder events;
    const std::string bytes(input);
    EXPECT_EQ(binary_to_text(test::bytes_of(bytes), bytes.size(), out, events), status::ok);
    EXPECT_EQ(out.str(), tablegen::text_header());
    EXPECT_EQ(events.events(), std::vector<event>{ev::converted(0)});
  }
  test::memory_output out;
  test::recorder events;
  const unsigned char nothing[1] = {0};
  EXPECT_EQ(binary_to_text(nothing, 0, out, events), status::empty_input);
  EXPECT_TRUE(out.untouched());
  EXPECT_EQ(events.events(), std::vector<event>{});
}

TEST(TextToBinary, ModelTables) {
  for (const tablegen::table_kind kind : all_kinds) {
    const tablegen::generated_table model = tablegen::generate(kind, 500, 23);
    const test::model_files files = test::files_of(model);
    const std::vector<event> expected =
        test::converted_text_events(500, test::duplicate_events(model));
    if (kind == tablegen::table_kind::dups) {
      EXPECT_GT(expected.size(), 3u) << "no duplicate names";
    }
    for (const bool from_stream : {false, true}) {
      SCOPED_TRACE(std::string(tablegen::kind_name(kind)) + (from_stream ? ", stream" : ", bytes"));
      test::failing_allocator memory;
      options how;
      how.memory = &memory;
      test::memory_output out;
      test::recorder events;
      EXPECT_EQ(text_to_binary_of(files.text, from_stream, out, events, how), status::ok);
      EXPECT_TRUE(out.str() == files.rewritten) << "not the model's table";
      EXPECT_EQ(out.opens(), 1);
      EXPECT_EQ(out.commits(), 1);
      EXPECT_EQ(events.events(), expected);
    }
  }
}

std::string zeros(int values) {
  std::string text;
  for (int i = 0; i < values; ++i) text += "\t0";
  return text;
}

// A text converted although not all of it is as the writer makes it: line
// 1 is not the header line, a line lacks its last value (line 3, whose last
// read fails at the name on line 4, which then starts the next record), a
// value is not stored as written (300 in a FrameData column, line 4), and
// a name stands on two lines (5 and 6). The events come in the order the
// tool prints them: the count, the header, the lines, the values, a flush,
// the names, a flush.
TEST(TextToBinary, EventsInTheirOrder) {
  const std::string text =
      "not a header\r\n"  // line 1
      "AB" +
      zeros(146) +
      "\r\n"  // line 2
      "CD" +
      zeros(145) +
      "\r\n"  // line 3
      "EF\t1\t2\t300" +
      zeros(143) +
      "\r\n"  // line 4
      "GH" +
      zeros(146) +
      "\r\n"  // line 5
      "gh" +
      zeros(146) + "\r\n";  // line 6
  test::memory_output out;
  test::recorder events;
  EXPECT_EQ(text_to_binary_of(text, false, out, events), status::ok);
  EXPECT_TRUE(out.committed());
  event header{test::event_kind::header_line_missing};
  event value{test::event_kind::value_not_stored_as_written, 4, 3};
  value.name = "300";
  value.stored = "44";
  // G + H = 71 + 72.
  EXPECT_EQ(events.events(),
            (std::vector<event>{ev::converted(5), header, ev::line_not_one_record(3), value,
                                ev::flush(), ev::duplicate_name("GH", 143), ev::flush()}));
  EXPECT_EQ(out.str().size(), 1024u + 5 * 160);
}

// A text whose data lines and records differ is not converted: nothing is
// opened, and the counts are told, then the lines that do not hold one
// record. Here a 148th value on line 3 starts a record of its own.
TEST(TextToBinary, LinesAndRecordsThatDifferAreNotConverted) {
  const std::string text = tablegen::text_header() + "AB" + zeros(146) + "\r\n" + "CD" +
                           zeros(146) + "\t9\r\n" + "EF" + zeros(146) + "\r\n";
  for (const bool from_stream : {false, true}) {
    test::memory_output out;
    test::recorder events;
    EXPECT_EQ(text_to_binary_of(text, from_stream, out, events), status::lines_and_records_differ);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(events.events(),
              (std::vector<event>{ev::lines_and_records_differ(3, 4), ev::line_not_one_record(3)}));
  }
}

TEST(TextToBinary, StreamThatCannotBeRead) {
  test::scratch_directory scratch;
  ASSERT_TRUE(scratch.ready());
  std::FILE* f =
      test::unreadable_stream("AnimData.txt", tablegen::text_header() + "AB" + zeros(146));
  ASSERT_NE(f, nullptr);
  test::memory_output out;
  test::recorder events;
  EXPECT_EQ(text_to_binary(f, out, events), status::read_failed);
  std::fclose(f);
  EXPECT_EQ(text_to_binary(nullptr, out, events), status::read_failed);
  EXPECT_TRUE(out.untouched());
  EXPECT_EQ(events.events(), std::vector<event>{});
}

// Nothing of one conversion is left for the next: tables converted one
// after another, with one allocator, give the model's bytes each time.
TEST(Conversions, OneAfterAnotherInOneProcess) {
  const tablegen::generated_table first = tablegen::generate(tablegen::table_kind::dups, 700, 1);
  const tablegen::generated_table second = tablegen::generate(tablegen::table_kind::dense, 300, 2);
  const test::model_files first_files = test::files_of(first);
  const test::model_files second_files = test::files_of(second);
  test::failing_allocator memory;
  options how;
  how.memory = &memory;
  for (const auto* model : {&first, &first, &second, &first}) {
    const test::model_files& files = model == &first ? first_files : second_files;
    const auto n = static_cast<std::int64_t>(model->records.size());
    test::memory_output text;
    test::recorder events;
    EXPECT_EQ(binary_to_text(test::bytes_of(files.binary), files.binary.size(), text, events, how),
              status::ok);
    EXPECT_TRUE(text.str() == files.text) << "not the model's text";
    test::memory_output binary;
    EXPECT_EQ(text_to_binary_of(text.str(), false, binary, events, how), status::ok);
    EXPECT_TRUE(binary.str() == files.rewritten) << "not the model's table";
    std::vector<event> expected = {ev::converted(n)};
    const std::vector<event> rest = test::converted_text_events(n, test::duplicate_events(*model));
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(events.events(), expected);
    EXPECT_EQ(memory.blocks_held(), 0u);
  }
}

}  // namespace
}  // namespace quorvex
