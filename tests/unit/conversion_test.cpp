// The library as a caller sees it: the public interface of quorvex/quorvex.h
// checked against the independent model, conversions run twice in one
// process, and conversions run on two threads at once.
#include "quorvex/quorvex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "convert/binary_to_text.h"
#include "convert/text_to_binary.h"
#include "table/text_reader.h"
#include "test_support.h"

namespace quorvex {
namespace {

using namespace std::string_view_literals;

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Checks a record view against the model's record and the bucket expected.
void expect_view(const record_view& v, const tablegen::record& want, int bucket,
                 const std::string& label) {
  EXPECT_EQ(std::memcmp(v.name, want.bytes.data(), 8), 0) << label << ": name field";
  EXPECT_EQ(v.name_length, tablegen::printed_length(want.bytes.data())) << label;
  EXPECT_EQ(v.frames_per_direction, tablegen::frames_per_direction(want)) << label;
  EXPECT_EQ(v.animation_speed, tablegen::animation_speed(want)) << label;
  EXPECT_EQ(std::memcmp(v.frame_data, want.bytes.data() + tablegen::frame_offset, frame_count), 0)
      << label << ": FrameData";
  EXPECT_EQ(v.bucket, bucket) << label << ": bucket";
}

const tablegen::table_kind all_kinds[] = {tablegen::table_kind::sparse, tablegen::table_kind::dense,
                                          tablegen::table_kind::dups, tablegen::table_kind::sample};

TEST(PublicBinaryTable, RecordsInNameOrderAndTheTextOfTheModel) {
  for (const tablegen::table_kind kind : all_kinds) {
    SCOPED_TRACE(tablegen::kind_name(kind));
    const tablegen::generated_table model = tablegen::generate(kind, 500, 17);
    const test::model_files files = test::files_of(model);
    test::failing_allocator memory;
    test::string_sink messages;
    const binary_table table(bytes_of(files.binary), static_cast<std::int32_t>(files.binary.size()),
                             messages, memory);
    ASSERT_TRUE(table.complete());
    ASSERT_EQ(table.size(), 500);
    for (std::int32_t i = 0; i < 500; ++i) {
      // The model's tables hold every record in the block of its name.
      const tablegen::record& want = model.records[model.text_order[i]];
      expect_view(table.record(i), want, tablegen::name_hash(want), "line " + std::to_string(i));
    }
    test::vector_sink text;
    EXPECT_EQ(table.write_text(text), status::ok);
    EXPECT_TRUE(text.str() == files.text) << "not the model's text";
    EXPECT_EQ(messages.text(), "");
  }
}

// A binary record's bucket is the block it lies in, whatever its name; its
// name is its bytes up to the first zero byte, at most 7.
TEST(PublicBinaryTable, BucketOfARecordIsItsBlock) {
  const tablegen::record walking = test::model_record("Walking", 1, 2, 250);  // hashes to 13
  const tablegen::record cut = test::model_record("AB\0CD"sv, 3, 4);
  const tablegen::record eight = test::model_record("ABCDEFGH", 5, 6, 7);
  const tablegen::record empty = test::model_record("", 7, 8);
  const std::string file =
      tablegen::binary_table({{7, {walking}}, {200, {cut, eight}}, {255, {empty}}});
  test::string_sink messages;
  const binary_table table(bytes_of(file), static_cast<std::int32_t>(file.size()), messages);
  ASSERT_TRUE(table.complete());
  ASSERT_EQ(table.size(), 4);
  // In name order: "", "AB", "ABCDEFGH", "Walking".
  expect_view(table.record(0), empty, 255, "empty");
  expect_view(table.record(1), cut, 200, "AB");
  expect_view(table.record(2), eight, 200, "ABCDEFGH");
  expect_view(table.record(3), walking, 7, "Walking");
  EXPECT_EQ(table.record(0).name_length, 0u);
  EXPECT_EQ(table.record(1).name_length, 2u);
  EXPECT_EQ(table.record(2).name_length, 7u);
  EXPECT_EQ(table.record(3).name_length, 7u);

  // A short table keeps the records that lie wholly inside it.
  const binary_table cut_short(bytes_of(file), 4 * 8 + 160, messages);
  ASSERT_EQ(cut_short.size(), 1);
  expect_view(cut_short.record(0), walking, 7, "Walking in a short table");
  EXPECT_EQ(messages.text(), "");
}

TEST(PublicTextTable, RecordsInLineOrderAndTheTableOfTheModel) {
  for (const tablegen::table_kind kind : all_kinds) {
    SCOPED_TRACE(tablegen::kind_name(kind));
    const tablegen::generated_table model = tablegen::generate(kind, 500, 23);
    const test::model_files files = test::files_of(model);
    // From bytes, and from a stream.
    for (const bool from_stream : {false, true}) {
      SCOPED_TRACE(from_stream ? "stream" : "bytes");
      test::failing_allocator memory;
      test::string_sink messages;
      text_table table(messages, memory);
      std::FILE* file = nullptr;
      if (from_stream) {
        file = test::temporary_file(files.text);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(table.read(file), status::ok);
        std::fclose(file);
      } else {
        ASSERT_EQ(table.read(bytes_of(files.text), files.text.size()), status::ok);
      }
      ASSERT_EQ(table.size(), 500);
      EXPECT_EQ(table.data_lines(), 500);
      EXPECT_EQ(table.records_met(), 500);
      for (std::int32_t i = 0; i < 500; ++i) {
        const tablegen::record& want = model.records[model.text_order[i]];
        expect_view(table.record(i), want, tablegen::name_hash(want), "line " + std::to_string(i));
      }
      test::vector_sink binary;
      EXPECT_EQ(table.write_binary(binary), status::ok);
      EXPECT_TRUE(binary.str() == files.rewritten) << "not the model's table";
      table.report_misaligned_lines("AnimData.txt");
      EXPECT_EQ(messages.text(), "");
      table.report_duplicates("AnimData.qz");
      EXPECT_EQ(messages.text(), test::expected_warnings(model));
    }
  }
}

// The bucket of a text record is the hash of its name as read.
TEST(PublicTextTable, BucketOfARecordIsItsNameHash) {
  const std::vector<tablegen::record> records = {test::model_record("Walking", 1, 2),
                                                 test::model_record("zz", -3, 4)};
  const std::string text = tablegen::sorted_text_table(records);
  test::string_sink messages;
  text_table table(messages);
  ASSERT_EQ(table.read(bytes_of(text), text.size()), status::ok);
  ASSERT_EQ(table.size(), 2);
  expect_view(table.record(0), records[0], 13, "Walking");
  expect_view(table.record(1), records[1], 180, "zz");  // 'Z' + 'Z' = 180
}

TEST(PublicTextTable, DuplicateWarningsNameTheShownFile) {
  const std::vector<tablegen::record> records = {
      test::model_record("Sit", 1, 1), test::model_record("sIT", 2, 2),
      test::model_record("Run", 3, 3), test::model_record("Sit", 4, 4)};
  std::string text = tablegen::text_header();
  for (const tablegen::record& r : records) text += tablegen::text_line(r);
  test::string_sink messages;
  text_table table(messages);
  ASSERT_EQ(table.read(bytes_of(text), text.size()), status::ok);
  test::vector_sink binary;
  ASSERT_EQ(table.write_binary(binary), status::ok);
  EXPECT_EQ(binary.str(), tablegen::bucketed_binary_table(records));
  table.report_duplicates("out.qz");
  EXPECT_EQ(messages.text(), "warning : 'Sit' is present more than once in out.qz\n");
}

// Lines where a record starts that is not one record of 147 values on a
// line of its own: the first ten named, then how many more.
TEST(PublicTextTable, LinesThatDoNotHoldOneRecordAreWarnedAbout) {
  const std::string good = tablegen::text_line(test::model_record("CD", 1, 2, 3));
  std::string text = tablegen::text_header() + good;
  // Thirteen lines of blanks, lines 3, 5, ..., 27, each starting a record
  // that ends on the line after it.
  for (int i = 0; i < 13; ++i) text += " \t\r\n" + good;
  test::string_sink messages;
  text_table table(messages);
  ASSERT_EQ(table.read(bytes_of(text), text.size()), status::ok);
  EXPECT_EQ(table.data_lines(), 27);
  EXPECT_EQ(table.records_met(), 14);
  EXPECT_EQ(table.size(), 14);
  table.report_misaligned_lines("AnimData.txt");
  std::string expected;
  for (int line = 3; line <= 21; line += 2) {
    expected += "warning : AnimData.txt line " + std::to_string(line) +
                " does not hold one record of 147 values\n";
  }
  expected += "warning : AnimData.txt has 3 more lines that do not hold one record\n";
  EXPECT_EQ(messages.text(), expected);
}

// A sink that refuses bytes makes the write fail; nothing more is handed to
// it after the refusal, and what it took is the start of the table.
TEST(PublicInterface, WriteFailsWhenTheSinkRefuses) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::dense, 3000, 2);
  const test::model_files files = test::files_of(model);
  test::string_sink messages;
  const binary_table binary(bytes_of(files.binary), static_cast<std::int32_t>(files.binary.size()),
                            messages);
  text_table text(messages);
  ASSERT_EQ(text.read(bytes_of(files.text), files.text.size()), status::ok);

  for (const std::size_t limit : {std::size_t{0}, std::size_t{1000}, files.text.size() / 2,
                                  files.text.size() - 1, files.text.size()}) {
    SCOPED_TRACE("text sink taking " + std::to_string(limit) + " bytes");
    test::vector_sink sink(limit);
    const bool fits = limit == files.text.size();
    EXPECT_EQ(binary.write_text(sink), fits ? status::ok : status::write_failed);
    EXPECT_EQ(sink.refused(), !fits);
    EXPECT_EQ(sink.writes_after_refusal(), 0);
    EXPECT_EQ(files.text.compare(0, sink.bytes().size(), sink.str()), 0);
  }
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{1024}, files.rewritten.size() - 1, files.rewritten.size()}) {
    SCOPED_TRACE("binary sink taking " + std::to_string(limit) + " bytes");
    test::vector_sink sink(limit);
    const bool fits = limit == files.rewritten.size();
    EXPECT_EQ(text.write_binary(sink), fits ? status::ok : status::write_failed);
    EXPECT_EQ(sink.writes_after_refusal(), 0);
    EXPECT_EQ(files.rewritten.compare(0, sink.bytes().size(), sink.str()), 0);
  }
  EXPECT_EQ(messages.text(), "");
}

// A stream that reports an error, not its end.
TEST(PublicInterface, ReadFailsOnAStreamError) {
  test::scratch_directory scratch;
  ASSERT_TRUE(scratch.ready());
  const std::string text =
      tablegen::sorted_text_table(std::vector<tablegen::record>{test::model_record("AB", 1, 2)});
  std::FILE* f = test::unreadable_stream("AnimData.txt", text);
  ASSERT_NE(f, nullptr);
  test::string_sink messages;
  text_table table(messages);
  EXPECT_EQ(table.read(f), status::read_failed);
  std::fclose(f);
  EXPECT_EQ(messages.text(), "");
}

// Runs binary -> text and text -> binary through the files of a scratch
// directory, each conversion with memory and messages of its own, and
// checks every byte against the model.
struct file_conversions {
  std::string binary_name;
  std::string text_name;
  std::string rewritten_name;

  // Writes the model's binary table, converts it into text and that text
  // back; gives what went wrong, or nothing.
  std::string run(const tablegen::generated_table& model, const test::model_files& files,
                  allocator& memory) const {
    std::string problems;
    test::string_sink messages;
    std::FILE* f = std::fopen(binary_name.c_str(), "wb");
    if (f == nullptr ||
        std::fwrite(files.binary.data(), 1, files.binary.size(), f) != files.binary.size()) {
      problems += "cannot write " + binary_name + "\n";
    }
    if (f != nullptr) std::fclose(f);
    const convert::binary_to_text_result b =
        convert::binary_to_text(binary_name.c_str(), text_name.c_str(), memory, messages);
    if (b.status != convert::outcome::done) problems += "binary to text did not finish\n";
    if (b.records != static_cast<std::int32_t>(model.records.size())) {
      problems += "binary to text wrote " + std::to_string(b.records) + " records\n";
    }
    if (test::file_bytes(text_name.c_str()) != files.text) problems += text_name + " differs\n";

    table::text_table records(memory);
    if (convert::text_to_binary(text_name.c_str(), rewritten_name.c_str(), records, memory,
                                messages) != convert::outcome::done) {
      problems += "text to binary did not finish\n";
    }
    if (test::file_bytes(rewritten_name.c_str()) != files.rewritten) {
      problems += rewritten_name + " differs\n";
    }
    convert::report_duplicates(records.animdata_records(), records.count(), rewritten_name.c_str(),
                               memory, messages);
    if (messages.text() != test::expected_warnings(model, rewritten_name.c_str())) {
      problems += "messages differ: " + messages.text().substr(0, 200) + "\n";
    }
    return problems;
  }
};

// Nothing of one conversion is left for the next: the same table twice, then
// another one, give the model's bytes each time.
TEST(Library, ConvertsTwiceInOneProcess) {
  test::scratch_directory scratch;
  ASSERT_TRUE(scratch.ready());
  const tablegen::generated_table first = tablegen::generate(tablegen::table_kind::dups, 700, 1);
  const tablegen::generated_table second = tablegen::generate(tablegen::table_kind::dense, 300, 2);
  const test::model_files first_files = test::files_of(first);
  const test::model_files second_files = test::files_of(second);
  const file_conversions files{"AnimData.qz", "AnimData.txt", "Rewritten.qz"};
  test::failing_allocator memory;
  EXPECT_EQ(files.run(first, first_files, memory), "");
  EXPECT_EQ(files.run(first, first_files, memory), "");
  EXPECT_EQ(files.run(second, second_files, system_allocator()), "");
  EXPECT_EQ(files.run(first, first_files, memory), "");

  // The public interface too, on bytes.
  for (const auto* model : {&first, &first, &second}) {
    const test::model_files& f = model == &first ? first_files : second_files;
    test::string_sink messages;
    const binary_table binary(bytes_of(f.binary), static_cast<std::int32_t>(f.binary.size()),
                              messages, memory);
    test::vector_sink text;
    EXPECT_EQ(binary.write_text(text), status::ok);
    EXPECT_TRUE(text.str() == f.text);
    text_table back(messages, memory);
    ASSERT_EQ(back.read(text.bytes().data(), text.bytes().size()), status::ok);
    test::vector_sink rewritten;
    EXPECT_EQ(back.write_binary(rewritten), status::ok);
    EXPECT_TRUE(rewritten.str() == f.rewritten);
    back.report_duplicates("AnimData.qz");
    EXPECT_EQ(messages.text(), test::expected_warnings(*model));
  }
}

// Two conversions at once, each on a thread of its own with its own files,
// memory and messages: one binary table into text and back, and another one.
// Results are checked on this thread once both are done.
TEST(Threads, TwoConversionsAtOnceGiveTheModelsBytes) {
  test::scratch_directory scratch;
  ASSERT_TRUE(scratch.ready());
  const tablegen::generated_table first = tablegen::generate(tablegen::table_kind::dense, 4000, 31);
  const tablegen::generated_table second = tablegen::generate(tablegen::table_kind::dups, 3000, 32);
  const test::model_files first_files = test::files_of(first);
  const test::model_files second_files = test::files_of(second);
  const file_conversions one{"one.qz", "one.txt", "one_back.qz"};
  const file_conversions two{"two.qz", "two.txt", "two_back.qz"};
  std::string problems_one;
  std::string problems_two;
  test::failing_allocator memory_two;
  for (int round = 0; round < 3; ++round) {
    std::thread a([&] { problems_one = one.run(first, first_files, system_allocator()); });
    std::thread b([&] { problems_two = two.run(second, second_files, memory_two); });
    a.join();
    b.join();
    EXPECT_EQ(problems_one, "") << "round " << round;
    EXPECT_EQ(problems_two, "") << "round " << round;
  }
}

// Both directions twice at once through the public interface, each thread
// with tables of its own.
TEST(Threads, PublicInterfaceBothDirectionsTwiceAtOnce) {
  const tablegen::generated_table models[] = {
      tablegen::generate(tablegen::table_kind::dense, 3000, 41),
      tablegen::generate(tablegen::table_kind::sample, 2000, 42),
  };
  const test::model_files files[] = {test::files_of(models[0]), test::files_of(models[1])};
  const std::string warnings[] = {test::expected_warnings(models[0]),
                                  test::expected_warnings(models[1])};
  struct outcome {
    std::string text;
    std::string rewritten;
    std::string messages;
  };
  outcome outcomes[4];
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      const test::model_files& f = files[k % 2];
      test::failing_allocator memory;
      test::string_sink messages;
      if (k < 2) {
        const binary_table binary(bytes_of(f.binary), static_cast<std::int32_t>(f.binary.size()),
                                  messages, memory);
        test::vector_sink text;
        if (binary.write_text(text) == status::ok) outcomes[k].text = text.str();
      } else {
        text_table back(messages, memory);
        if (back.read(bytes_of(f.text), f.text.size()) == status::ok) {
          test::vector_sink rewritten;
          if (back.write_binary(rewritten) == status::ok) outcomes[k].rewritten = rewritten.str();
          back.report_duplicates("AnimData.qz");
        }
      }
      outcomes[k].messages = messages.text();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("thread " + std::to_string(k));
    if (k < 2) {
      EXPECT_TRUE(outcomes[k].text == files[k % 2].text) << "not the model's text";
      EXPECT_EQ(outcomes[k].messages, "");
    } else {
      EXPECT_TRUE(outcomes[k].rewritten == files[k % 2].rewritten) << "not the model's table";
      EXPECT_EQ(outcomes[k].messages, warnings[k % 2]);
    }
  }
}

}  // namespace
}  // namespace quorvex
