// Memory that cannot be had, through the allocator every conversion is
// given, so that it runs the same on every platform and under every launcher.
//
// Sweeps: the N-th request and every later one are refused, as when memory
// runs out, for N = 1, 2, ... until a run meets no refusal; in both
// directions, through the conversions of files and through the public
// interface on bytes. Every run must end in one of the tool's own ways: its
// messages, exactly, with nothing written (an older output file left as it
// was), or the exact conversion, taking a slower way where a request the
// tool can do without was refused. Every block must come back, with the size
// it was asked for (the failing allocator checks it).
//
// Then single requests: the sizes the messages name, and the slower ways.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "convert/binary_to_text.h"
#include "convert/text_to_binary.h"
#include "quorvex/quorvex.h"
#include "table/text_reader.h"
#include "table/text_writer.h"
#include "test_support.h"

namespace quorvex {
namespace {

const std::string old_text = "earlier text\r\n";
const std::string old_binary = "earlier binary";

// Runs `run` with the N-th and later requests refused, for N = 1, 2, ...,
// until a run meets no refusal; gives how many runs met one.
template <typename Run>
std::size_t sweep(Run run) {
  for (std::size_t n = 1; n <= 5000; ++n) {
    SCOPED_TRACE("requests refused from the " + std::to_string(n) + "-th on");
    bool refused = false;
    {
      test::failing_allocator memory;
      memory.refuse_from(n);
      run(memory);
      refused = memory.refused();
    }
    if (testing::Test::HasFailure()) return n;
    if (!refused) return n - 1;
  }
  ADD_FAILURE() << "still refusing after 5000 requests";
  return 0;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// The messages of a binary table whose records, after the first `kept` in
// the order the blocks are walked, get no node: one for each of those, then
// the index of the records kept, which cannot be had either.
std::string node_and_index_messages(const tablegen::generated_table& model, std::size_t kept) {
  std::string text;
  for (std::size_t i = kept; i < model.binary_order.size(); ++i) {
    const tablegen::record& r = model.records[model.binary_order[i]];
    text += "can't allocate 16 bytes for adding record '" + tablegen::name_of(r) +
            "' to the hash list # " + std::to_string(tablegen::name_hash(r)) + "\n";
  }
  if (kept > 0) {
    text += "can't allocate " + std::to_string(kept * 8) + " bytes for animdata_sorted_name\n";
  }
  return text;
}

// What a sweep met, so that it can be checked that every way was taken.
using met = std::set<std::string>;

// Checks the messages of a walk of the model's binary table that stopped
// for want of memory: records without a node and the index, as modelled.
void expect_walk_messages(const tablegen::generated_table& model, const std::string& messages,
                          met& seen) {
  const std::size_t without_node = occurrences(messages, "' to the hash list # ");
  const std::size_t kept = model.records.size() - without_node;
  EXPECT_EQ(messages, node_and_index_messages(model, kept));
  if (without_node > 0) seen.insert("node");
  if (kept > 0) seen.insert("index");
}

// The binary table model used by the sweeps: more records than the first
// chunk of nodes or record buffers holds (64), names repeated in both letter
// cases.
tablegen::generated_table sweep_model() {
  return tablegen::generate(tablegen::table_kind::dups, 150, 3);
}

// A record buffer is reported at the start of a chunk of buffers: chunks of
// 64, 128, 256, ... buffers; "record" for any of them but the first two.
std::string record_buffer_message_kind(const std::string& messages, std::size_t lines) {
  std::size_t first_of_chunk = 0;
  for (std::size_t chunk = 64; first_of_chunk < lines; first_of_chunk += chunk, chunk *= 2) {
    if (messages ==
        "can't allocate 161 bytes for animdata_records[" + std::to_string(first_of_chunk) + "]\n") {
      return first_of_chunk < 128 ? messages : "record";
    }
  }
  return "";
}

class OutOfMemory : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ready()); }

  // Sweeps the conversion of the model's binary table into text on up to
  // `threads` threads; gives the ways the runs ended.
  static met sweep_binary_to_text(const tablegen::generated_table& model, unsigned threads) {
    const test::model_files files = test::files_of(model);
    test::make_file("AnimData.qz", files.binary);
    met seen;
    const std::size_t runs = sweep([&](test::failing_allocator& memory) {
      test::make_file("AnimData.txt", old_text);
      test::string_sink messages;
      const convert::binary_to_text_result r =
          convert::binary_to_text("animdata.qz", "AnimData.txt", memory, messages, threads);
      EXPECT_EQ(test::file_bytes("AnimData.qz"), files.binary) << "the input was changed";
      if (messages.text().empty()) {
        EXPECT_EQ(r.status, convert::outcome::done);
        EXPECT_EQ(r.records, static_cast<std::int32_t>(model.records.size()));
        EXPECT_TRUE(test::file_bytes("AnimData.txt") == files.text) << "not the model's text";
        // With a refusal, by a slower way.
        seen.insert(memory.refused() ? "slower" : "exact");
        return;
      }
      EXPECT_EQ(r.status, convert::outcome::stopped);
      EXPECT_EQ(test::file_bytes("AnimData.txt"), old_text) << "AnimData.txt was touched";
      // Read into memory where the input cannot be mapped.
      if (messages.text() == "can't allocate " + std::to_string(files.binary.size()) +
                                 " bytes for copying \"animdata.qz\" in memory\n") {
        return;
      }
      expect_walk_messages(model, messages.text(), seen);
    });
    EXPECT_GT(runs, 2u);
    return seen;
  }

  // Sweeps the conversion of the model's text into a binary table, reading
  // on up to `threads` threads, then the duplicate report from the same
  // memory, as the command line runs them; gives the ways the runs ended.
  static met sweep_text_to_binary(const tablegen::generated_table& model, unsigned threads) {
    const test::model_files files = test::files_of(model);
    const std::string warnings = test::expected_warnings(model);
    EXPECT_NE(warnings, "");
    const std::size_t lines = model.records.size();
    test::make_file("AnimData.txt", files.text);
    met seen;
    const std::size_t runs = sweep([&](test::failing_allocator& memory) {
      test::make_file("AnimData.qz", old_binary);
      test::string_sink messages;
      table::text_table records(memory);
      const convert::outcome r = convert::text_to_binary("AnimData.txt", "AnimData.qz", records,
                                                         memory, messages, threads);
      EXPECT_EQ(test::file_bytes("AnimData.txt"), files.text) << "the input was changed";
      if (messages.text().empty()) {
        EXPECT_EQ(r, convert::outcome::done);
        EXPECT_TRUE(test::file_bytes("AnimData.qz") == files.rewritten) << "not the model's table";
        convert::report_misaligned_lines(records, "AnimData.txt", messages);
        convert::report_duplicates(records.animdata_records(), records.count(), "AnimData.qz",
                                   memory, messages);
        EXPECT_EQ(messages.text(), warnings);
        // With a refusal, by a slower way.
        seen.insert(memory.refused() ? "slower" : "exact");
        return;
      }
      EXPECT_EQ(r, convert::outcome::stopped);
      EXPECT_EQ(test::file_bytes("AnimData.qz"), old_binary) << "AnimData.qz was touched";
      if (messages.text() ==
          "can't allocate " + std::to_string(lines * 8) + " bytes for animdata_records\n") {
        seen.insert("slots");
        return;
      }
      const std::string kind = record_buffer_message_kind(messages.text(), lines);
      EXPECT_NE(kind, "") << messages.text();
      seen.insert(kind);
    });
    EXPECT_GT(runs, 2u);
    return seen;
  }

  test::scratch_directory scratch_;
};

void expect_ways(const met& seen, const std::vector<std::string>& ways) {
  for (const std::string& way : ways) {
    EXPECT_EQ(seen.count(way), 1u) << "never ended this way: " << way;
  }
}

TEST_F(OutOfMemory, BinaryToTextEndsInOneOfItsOwnWays) {
  expect_ways(sweep_binary_to_text(sweep_model(), 1), {"node", "index", "slower", "exact"});
}

TEST_F(OutOfMemory, TextToBinaryEndsInOneOfItsOwnWays) {
  expect_ways(sweep_text_to_binary(sweep_model(), 1),
              {"slots", "can't allocate 161 bytes for animdata_records[0]\n",
               "can't allocate 161 bytes for animdata_records[64]\n", "slower", "exact"});
}

// Tables large enough to be formatted, or read, on several threads: the
// buffers of the threads are one more request, which the tool can do
// without, and every other request fails as it does on one thread.
TEST_F(OutOfMemory, BinaryToTextOnSeveralThreadsEndsInOneOfItsOwnWays) {
  const tablegen::generated_table model =
      tablegen::generate(tablegen::table_kind::sparse, table::parallel_minimum_lines + 100, 9);
  expect_ways(sweep_binary_to_text(model, 4), {"node", "index", "slower", "exact"});
}

TEST_F(OutOfMemory, TextToBinaryOnSeveralThreadsEndsInOneOfItsOwnWays) {
  // Over 4 MiB of text: read in parts when every record stands on its own
  // line, as in the model's text. The parts take their record buffers before
  // the slot array is asked for; a refused buffer sends the table to be read
  // again in one go, whose first request, the slot array, is refused too in
  // this sweep (every request from the N-th on).
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::dense, 9000, 10);
  ASSERT_GE(test::files_of(model).text.size(), table::read_options{}.parallel_minimum_bytes);
  expect_ways(sweep_text_to_binary(model, 4), {"slots", "slower", "exact"});
}

// The public interface on bytes. A table object that cannot be had at all
// (the very first request) gives an empty, incomplete table.
TEST_F(OutOfMemory, BinaryTableEndsInOneOfItsOwnWays) {
  const tablegen::generated_table model = sweep_model();
  const test::model_files files = test::files_of(model);
  const auto data = test::exact_copy(files.binary);
  met seen;
  const std::size_t runs = sweep([&](test::failing_allocator& memory) {
    test::string_sink messages;
    const binary_table table(data.get(), static_cast<std::int32_t>(files.binary.size()), messages,
                             memory);
    if (table.complete()) {
      EXPECT_EQ(messages.text(), "");
      EXPECT_EQ(table.size(), 150);
      test::vector_sink text;
      EXPECT_EQ(table.write_text(text), status::ok);
      EXPECT_TRUE(text.str() == files.text) << "not the model's text";
      // With a refusal, by a slower way.
      seen.insert(memory.refused() ? "slower" : "exact");
      return;
    }
    EXPECT_EQ(table.size(), 0);
    if (memory.refusals().front().ordinal == 1) {
      // The table object itself could not be had: an empty table that says
      // so by its state alone.
      EXPECT_TRUE(messages.text().empty() || messages.text().rfind("can't allocate ", 0) == 0)
          << messages.text();
      seen.insert("object");
      return;
    }
    expect_walk_messages(model, messages.text(), seen);
  });
  EXPECT_GT(runs, 2u);
  expect_ways(seen, {"object", "node", "index", "slower", "exact"});
}

TEST_F(OutOfMemory, TextTableEndsInOneOfItsOwnWays) {
  const tablegen::generated_table model = sweep_model();
  const test::model_files files = test::files_of(model);
  const std::string warnings = test::expected_warnings(model);
  const auto data = test::exact_copy(files.text);
  met seen;
  const std::size_t runs = sweep([&](test::failing_allocator& memory) {
    test::string_sink messages;
    text_table table(messages, memory);
    const status read = table.read(data.get(), files.text.size());
    if (read == status::ok) {
      EXPECT_EQ(messages.text(), "");
      EXPECT_EQ(table.size(), 150);
      test::vector_sink binary;
      EXPECT_EQ(table.write_binary(binary), status::ok);
      EXPECT_TRUE(binary.str() == files.rewritten) << "not the model's table";
      table.report_misaligned_lines("AnimData.txt");
      table.report_duplicates("AnimData.qz");
      EXPECT_EQ(messages.text(), warnings);
      // With a refusal, by a slower way.
      seen.insert(memory.refused() ? "slower" : "exact");
      return;
    }
    EXPECT_EQ(read, status::out_of_memory);
    if (memory.refusals().front().ordinal == 1) {
      // The table object itself could not be had: an empty table that says
      // so by its state alone.
      EXPECT_TRUE(messages.text().empty() || messages.text().rfind("can't allocate ", 0) == 0)
          << messages.text();
      seen.insert("object");
      return;
    }
    if (messages.text() == "can't allocate 1200 bytes for animdata_records\n") {
      seen.insert("slots");
    } else {
      EXPECT_NE(record_buffer_message_kind(messages.text(), 150), "") << messages.text();
      seen.insert("record");
    }
  });
  EXPECT_GT(runs, 2u);
  expect_ways(seen, {"object", "slots", "record", "slower", "exact"});
}

// The sorted index is one pointer, 8 bytes, a record, and its message names
// that size; the table is then incomplete, and no text is written.
TEST_F(OutOfMemory, SortedIndexIsEightBytesARecord) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::sample, 100, 8);
  const test::model_files files = test::files_of(model);
  test::make_file("AnimData.qz", files.binary);
  test::make_file("AnimData.txt", old_text);
  {
    test::failing_allocator memory;
    memory.refuse_size(800);
    test::string_sink messages;
    const convert::binary_to_text_result r =
        convert::binary_to_text("AnimData.qz", "AnimData.txt", memory, messages);
    EXPECT_EQ(r.status, convert::outcome::stopped);
    EXPECT_EQ(messages.text(), "can't allocate 800 bytes for animdata_sorted_name\n");
    EXPECT_EQ(test::file_bytes("AnimData.txt"), old_text);
    ASSERT_EQ(memory.refusals().size(), 1u);
    EXPECT_EQ(memory.refusals()[0].size, 800u);
  }
  {
    test::failing_allocator memory;
    memory.refuse_size(800);
    test::string_sink messages;
    const binary_table table(reinterpret_cast<const unsigned char*>(files.binary.data()),
                             static_cast<std::int32_t>(files.binary.size()), messages, memory);
    EXPECT_FALSE(table.complete());
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(messages.text(), "can't allocate 800 bytes for animdata_sorted_name\n");
    EXPECT_TRUE(memory.refused_size(800));
  }
}

// A record whose node cannot be had is reported and the table is left
// unwritten, even when the index of the others could be made.
TEST_F(OutOfMemory, RecordsWithoutANodeLeaveTheTextUnwritten) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::sparse, 100, 4);
  const test::model_files files = test::files_of(model);
  test::make_file("AnimData.qz", files.binary);
  test::make_file("AnimData.txt", old_text);
  // Nodes come in chunks of 64, then 128: a conversion that succeeds asks
  // for the first chunk, 64 nodes and a small header, and then the second.
  std::size_t second_chunk = 0;
  std::size_t probe_first_chunk = 0;
  {
    test::failing_allocator probe;
    test::string_sink ignored;
    convert::binary_to_text("AnimData.qz", "AnimData.probe", probe, ignored);
    const std::vector<std::size_t> sizes = probe.request_sizes();
    for (std::size_t i = 0; i + 1 < sizes.size() && second_chunk == 0; ++i) {
      if (sizes[i] > 64 * 16 && sizes[i] < 64 * 16 + 64 && sizes[i + 1] == sizes[i] + 64 * 16) {
        probe_first_chunk = sizes[i];
        second_chunk = i + 2;  // its ordinal
      }
    }
  }
  ASSERT_NE(second_chunk, 0u) << "no chunks of 64 and 128 nodes asked for";

  // From the second chunk on, every chunk of nodes, down to one node: the
  // first 64 records have nodes, the other 36 none, each after asking for
  // 128, 64, ..., 1 nodes.
  const std::size_t header = probe_first_chunk - 64 * 16;
  test::failing_allocator memory;
  memory.refuse_if([&](std::size_t size, std::size_t ordinal) {
    if (ordinal < second_chunk) return false;
    for (std::size_t nodes = 1; nodes <= 128; nodes *= 2) {
      if (size == header + nodes * 16) return true;
    }
    return false;
  });
  test::string_sink messages;
  const convert::binary_to_text_result r =
      convert::binary_to_text("AnimData.qz", "AnimData.txt", memory, messages);
  EXPECT_EQ(r.status, convert::outcome::stopped);
  EXPECT_EQ(test::file_bytes("AnimData.txt"), old_text);
  std::string expected = node_and_index_messages(model, 64);
  expected.erase(expected.rfind("can't allocate"));  // the index of 64 records was had
  EXPECT_EQ(messages.text(), expected);
  EXPECT_EQ(memory.refusals().size(), 8u * 36);
}

// The slot array is one pointer, 8 bytes, a data line; nothing is written
// without it.
TEST_F(OutOfMemory, SlotArrayIsEightBytesALine) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::sparse, 100, 6);
  test::make_file("AnimData.txt", test::files_of(model).text);
  test::make_file("AnimData.qz", old_binary);
  test::failing_allocator memory;
  memory.refuse_size(800);
  test::string_sink messages;
  table::text_table records(memory);
  EXPECT_EQ(convert::text_to_binary("AnimData.txt", "AnimData.qz", records, memory, messages),
            convert::outcome::stopped);
  EXPECT_EQ(messages.text(), "can't allocate 800 bytes for animdata_records\n");
  EXPECT_EQ(test::file_bytes("AnimData.qz"), old_binary);
  ASSERT_EQ(memory.refusals().size(), 1u);
  EXPECT_EQ(memory.refusals()[0].size, 800u);
}

// Record buffers come in chunks; with every request after the slot array
// refused, chunks of 64, 32, ..., 1 buffers are asked for, each with a small
// header, before the first record is reported with the size of one buffer.
TEST_F(OutOfMemory, RecordBufferIsReportedAfterChunksDownToOne) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::sparse, 10, 6);
  test::make_file("AnimData.txt", test::files_of(model).text);
  test::make_file("AnimData.qz", old_binary);
  std::size_t slots = 0;
  {
    test::failing_allocator probe;
    test::string_sink ignored;
    table::text_table records(probe);
    convert::text_to_binary("AnimData.txt", "AnimData.probe", records, probe, ignored);
    const std::vector<std::size_t> sizes = probe.request_sizes();
    for (std::size_t i = 0; i < sizes.size() && slots == 0; ++i) {
      if (sizes[i] == 10 * 8) slots = i + 1;
    }
  }
  ASSERT_NE(slots, 0u) << "no slot array of 80 bytes asked for";

  test::failing_allocator memory;
  memory.refuse_from(slots + 1);
  test::string_sink messages;
  table::text_table records(memory);
  EXPECT_EQ(convert::text_to_binary("AnimData.txt", "AnimData.qz", records, memory, messages),
            convert::outcome::stopped);
  EXPECT_EQ(messages.text(), "can't allocate 161 bytes for animdata_records[0]\n");
  EXPECT_EQ(test::file_bytes("AnimData.qz"), old_binary);
  const std::vector<test::failing_allocator::refusal> refusals = memory.refusals();
  ASSERT_EQ(refusals.size(), 7u);
  const std::size_t header = refusals.back().size - 161;
  EXPECT_LT(header, 64u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(refusals[i].size, header + (std::size_t{64} >> i) * 161) << i;
  }
}

// Without the 4 bytes a record that group the records by bucket, one pass
// per bucket writes the same table; without the set of names warned about,
// marking every later record of a warned name gives the same warnings.
TEST_F(OutOfMemory, GroupingAndNameSetFallBackToTheSameBytesAndWarnings) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::dups, 1000, 12);
  const test::model_files files = test::files_of(model);
  const std::string warnings = test::expected_warnings(model);
  ASSERT_NE(warnings, "");
  test::make_file("AnimData.txt", files.text);
  for (const bool grouping : {true, false}) {
    for (const bool name_set : {true, false}) {
      SCOPED_TRACE(std::string(grouping ? "grouped" : "one pass per bucket") + ", " +
                   (name_set ? "name set" : "marking"));
      test::failing_allocator memory;
      if (!grouping) memory.refuse_size(1000 * 4);
      test::string_sink messages;
      table::text_table records(memory);
      ASSERT_EQ(convert::text_to_binary("AnimData.txt", "AnimData.qz", records, memory, messages),
                convert::outcome::done);
      EXPECT_TRUE(test::file_bytes("AnimData.qz") == files.rewritten) << "not the model's table";
      EXPECT_EQ(memory.refused_size(1000 * 4), !grouping);
      if (!name_set) memory.refuse_from_now_on();
      const std::size_t refused_before = memory.refusals().size();
      convert::report_duplicates(records.animdata_records(), records.count(), "AnimData.qz", memory,
                                 messages);
      EXPECT_EQ(messages.text(), warnings);
      EXPECT_EQ(memory.refusals().size() > refused_before, !name_set);
    }
  }

  // The same through the public interface, with every request after the
  // read refused.
  test::failing_allocator memory;
  test::string_sink messages;
  text_table table(messages, memory);
  ASSERT_EQ(
      table.read(reinterpret_cast<const unsigned char*>(files.text.data()), files.text.size()),
      status::ok);
  memory.refuse_from_now_on();
  test::vector_sink binary;
  EXPECT_EQ(table.write_binary(binary), status::ok);
  EXPECT_TRUE(binary.str() == files.rewritten) << "not the model's table";
  table.report_duplicates("AnimData.qz");
  EXPECT_EQ(messages.text(), warnings);
  EXPECT_TRUE(memory.refused_size(1000 * 4));
}

// The checks every test above relies on: a block kept, or given back with
// another size than it was asked for, is a failure.
TEST(FailingAllocator, BlocksNotGivenBackRightAreFailures) {
  EXPECT_NONFATAL_FAILURE(
      {
        test::failing_allocator memory;
        EXPECT_NE(memory.allocate(10), nullptr);
      },
      "a block of 10 bytes never given back");
  EXPECT_NONFATAL_FAILURE(
      {
        test::failing_allocator memory;
        memory.deallocate(memory.allocate(10), 12);
      },
      "a block of 10 bytes given back as 12 bytes");
  EXPECT_NONFATAL_FAILURE(
      {
        test::failing_allocator memory;
        int not_from_it = 0;
        memory.deallocate(&not_from_it, sizeof not_from_it);
      },
      "a block given back that is not held");
}

}  // namespace
}  // namespace quorvex
