// Several threads give exactly what one gives. Reading a text table: the
// same records, counts and misaligned lines, for tables whose records all
// stand on lines of their own (read in parts) and for tables where some do
// not (read again in one go). Writing one: the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/text_to_binary.h"
#include "platform/out_stream.h"
#include "quorvex/sinks.h"
#include "table/binary_table.h"
#include "table/hash_list.h"
#include "table/scan.h"
#include "table/text_reader.h"
#include "table/text_writer.h"
#include "tablegen/table_gen.h"
#include "test_support.h"

namespace quorvex::table {
namespace {

class discarding_sink final : public message_sink {
 public:
  void write(const char*, std::size_t) override {}
};

std::string generated_text(tablegen::table_kind kind, std::size_t records, std::uint64_t seed) {
  const tablegen::generated_table table = tablegen::generate(kind, records, seed);
  std::string text;
  tablegen::write_expected_text(table, [&](const char* data, std::size_t size) {
    text.append(data, size);
    return true;
  });
  return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::string out;
  for (std::size_t i = 0;;) {
    const std::size_t at = text.find(from, i);
    out.append(text, i, at == std::string::npos ? std::string::npos : at - i);
    if (at == std::string::npos) return out;
    out += to;
    i = at + from.size();
  }
}

// Every record's 161 bytes, the counts and the misaligned lines, as read.
struct reading {
  read_status status;
  std::vector<std::string> records;
  text_table_shape shape;
  std::vector<std::int64_t> listed;
  std::int64_t more;
};

reading read(const std::string& text, unsigned threads) {
  discarding_sink messages;
  text_table table(system_allocator());
  byte_source in(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  read_options options;
  options.threads = threads;
  options.parallel_minimum_bytes = 0;
  reading r{read_text_table(in, table, messages, options), {}, table.shape(), {}, 0};
  for (std::int32_t i = 0; i < table.count(); ++i) {
    r.records.emplace_back(reinterpret_cast<const char*>(table.animdata_records()[i]),
                           sizeof(record_buffer));
  }
  const misaligned_lines& lines = table.misaligned();
  r.listed.assign(lines.listed, lines.listed + lines.listed_count);
  r.more = lines.more;
  return r;
}

TEST(ParallelReader, SameResultOnAnyNumberOfThreads) {
  const std::string sparse = generated_text(tablegen::table_kind::sparse, 3000, 11);
  const std::string dense = generated_text(tablegen::table_kind::dense, 2000, 12);
  const std::string dups = generated_text(tablegen::table_kind::dups, 2500, 13);
  const std::size_t middle = sparse.find("\r\n", sparse.size() * 3 / 5);

  struct variant {
    const char* name;
    std::string text;
  };
  const std::vector<variant> variants = {
      {"sparse", sparse},
      {"dense", dense},
      {"dups", dups},
      {"LF line ends", replaced(sparse, "\r\n", "\n")},
      {"CR line ends", replaced(dense, "\r\n", "\r")},
      {"blank lines", replaced(sparse, "\r\n", "\r\n\r\n\n")},
      {"no last line end", sparse.substr(0, sparse.size() - 2)},
      {"trailing space", sparse.substr(0, middle) + " " + sparse.substr(middle)},
      {"missing value", replaced(sparse, "\t0\t0\r\n", "\t0\r\n")},
      {"one letter among the values", sparse.substr(0, middle - 1) + "x" + sparse.substr(middle)},
      {"garbage after the table", dense + "\x01\x02 abc\t\t-\r\n0x\t08"},
      {"a line of blanks", sparse.substr(0, middle) + "\r\n \t \r\n" + sparse.substr(middle + 2)},
  };
  for (const variant& v : variants) {
    const reading one = read(v.text, 1);
    ASSERT_EQ(one.status, read_status::ok) << v.name;
    for (const unsigned threads : {2u, 3u, 4u, 7u, 64u}) {
      const reading many = read(v.text, threads);
      const std::string label = std::string(v.name) + ", " + std::to_string(threads) + " threads";
      ASSERT_EQ(many.status, one.status) << label;
      EXPECT_EQ(many.shape.data_lines, one.shape.data_lines) << label;
      EXPECT_EQ(many.shape.records, one.shape.records) << label;
      EXPECT_EQ(many.listed, one.listed) << label;
      EXPECT_EQ(many.more, one.more) << label;
      ASSERT_EQ(many.records.size(), one.records.size()) << label;
      for (std::size_t i = 0; i < one.records.size(); ++i) {
        ASSERT_EQ(many.records[i], one.records[i]) << label << ", record " << i;
      }
    }
  }
}

class string_sink final : public byte_sink {
 public:
  bool write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

TEST(ParallelWriter, SameBytesOnAnyNumberOfThreads) {
  for (const auto kind : {tablegen::table_kind::sparse, tablegen::table_kind::dups}) {
    const tablegen::generated_table generated =
        tablegen::generate(kind, static_cast<std::size_t>(parallel_sort_minimum) + 123, 5);
    std::string binary;
    std::string expected;
    tablegen::write_binary_table(generated, [&](const char* data, std::size_t size) {
      binary.append(data, size);
      return true;
    });
    tablegen::write_expected_text(generated, [&](const char* data, std::size_t size) {
      expected.append(data, size);
      return true;
    });
    discarding_sink messages;
    hash_list list(system_allocator(), messages);
    read_binary_table(reinterpret_cast<const unsigned char*>(binary.data()),
                      static_cast<std::int32_t>(binary.size()), list);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      const std::int32_t count = build_sorted_name(list, threads);
      string_sink text;
      platform::out_stream out(text, platform::line_ends::text);
      write_text_header(out);
      write_text_table(out, list.animdata_sorted_name(), count, threads);
      ASSERT_TRUE(out.flush());
      EXPECT_TRUE(text.bytes == expected) << threads << " threads";
    }
  }
}

// Text to binary on several threads: the same file bytes, and the same
// duplicate warnings and flags, as on one.
TEST(ParallelBinaryWriter, SameBytesAndWarningsOnAnyNumberOfThreads) {
  for (const auto kind : {tablegen::table_kind::sparse, tablegen::table_kind::dups}) {
    const tablegen::generated_table generated = tablegen::generate(
        kind, static_cast<std::size_t>(convert::parallel_duplicates_minimum) + 77, 8);
    std::string text;
    std::string expected;
    tablegen::write_expected_text(generated, [&](const char* data, std::size_t size) {
      text.append(data, size);
      return true;
    });
    tablegen::write_expected_binary(generated, [&](const char* data, std::size_t size) {
      expected.append(data, size);
      return true;
    });
    std::string one_thread_warnings;
    std::vector<unsigned char> one_thread_flags;
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      discarding_sink messages;
      text_table table(system_allocator());
      byte_source in(reinterpret_cast<const unsigned char*>(text.data()), text.size());
      ASSERT_EQ(read_text_table(in, table, messages), read_status::ok);
      string_sink binary;
      platform::out_stream out(binary, platform::line_ends::binary);
      write_binary_table(out, table.animdata_records(), table.count(), system_allocator(), threads);
      ASSERT_TRUE(out.flush());
      EXPECT_TRUE(binary.bytes == expected);

      test::string_sink warning_sink;
      convert::report_duplicates(table.animdata_records(), table.count(), "AnimData.qz",
                                 system_allocator(), warning_sink, threads);
      const std::string warnings = warning_sink.text();
      std::vector<unsigned char> flags;
      for (std::int32_t i = 0; i < table.count(); ++i)
        flags.push_back(table.animdata_records()[i]->bucket);
      if (threads == 1) {
        one_thread_warnings = warnings;
        one_thread_flags = flags;
      }
      EXPECT_EQ(warnings, one_thread_warnings);
      EXPECT_EQ(flags, one_thread_flags);
    }
  }
}

}  // namespace
}  // namespace quorvex::table
