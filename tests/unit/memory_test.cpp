// Memory that cannot be had, and a sink that takes no more, through the
// public conversions on one thread: the sweeps of sweeps.h in both
// directions, memory running out and memory short once. Then single
// requests: the sizes the events name, and the order in which the chunks of
// nodes and record buffers are asked for before a record is given up.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/out_stream.h"
#include "quorvex/quorvex.h"
#include "sweeps.h"
#include "test_support.h"

namespace quorvex {
namespace {

using test::event;
using test::refusal_mode;
namespace ev = test::ev;

// More records than the first chunk of nodes or record buffers holds (64),
// names repeated in both letter cases.
const test::sweep_table& sweep_model() {
  static const test::sweep_table t =
      test::sweep_table_of(tablegen::generate(tablegen::table_kind::dups, 150, 3));
  return t;
}

TEST(OutOfMemory, BinaryToTextEndsInOneOfItsOwnWays) {
  for (const refusal_mode mode : {refusal_mode::persistent, refusal_mode::transient}) {
    test::ways seen;
    const std::size_t runs = test::sweep(mode, [&](test::failing_allocator& memory) {
      seen.insert(test::check_binary_to_text(sweep_model(), memory, {}));
    });
    EXPECT_GT(runs, 2u);
    if (mode == refusal_mode::persistent) {
      test::expect_ways(seen, {"node", "index", "slower", "exact"});
    } else {
      // A chunk of nodes refused once is asked for again, smaller: no
      // record goes without a node.
      test::expect_ways(seen, {"index", "slower", "exact"});
      EXPECT_EQ(seen.count("node"), 0u);
    }
  }
}

TEST(OutOfMemory, TextToBinaryEndsInOneOfItsOwnWays) {
  struct variant {
    const char* name;
    bool from_stream;
    bool keep_lines;
  };
  for (const variant v : {variant{"bytes", false, false}, variant{"stream", true, false},
                          variant{"bytes, lines kept", false, true}}) {
    for (const refusal_mode mode : {refusal_mode::persistent, refusal_mode::transient}) {
      SCOPED_TRACE(v.name);
      options how;
      how.keep_lines = v.keep_lines;
      test::ways seen;
      const std::size_t runs = test::sweep(mode, [&](test::failing_allocator& memory) {
        seen.insert(test::check_text_to_binary(sweep_model(), memory, how, v.from_stream));
      });
      EXPECT_GT(runs, 2u);
      if (mode == refusal_mode::persistent) {
        test::expect_ways(seen, {"slots", "record", "slower", "exact"});
      } else {
        test::expect_ways(seen, {"slots", "slower", "exact"});
        EXPECT_EQ(seen.count("record"), 0u);
      }
    }
  }
}

// The sink refuses its N-th write: with the output buffer the library asks
// for (a few writes), and without it, when the stream's own small buffer
// serves and the table takes a write every few kilobytes.
TEST(WriteFailure, EveryWriteRefusedEndsTheConversionUncommitted) {
  const test::sweep_table t =
      test::sweep_table_of(tablegen::generate(tablegen::table_kind::dense, 1000, 4));
  for (const bool small_buffer : {false, true}) {
    SCOPED_TRACE(small_buffer ? "small buffer" : "buffer of its own");
    const auto how = [&](test::failing_allocator& memory) {
      if (small_buffer) memory.refuse_size(platform::out_stream::default_capacity);
      options o;
      o.memory = &memory;
      return o;
    };
    const std::size_t text_writes =
        test::sweep_writes(t.files.text, [&](output& out, observer& events) {
          test::failing_allocator memory;
          const auto data = test::exact_copy(t.files.binary);
          return binary_to_text(data.get(), t.files.binary.size(), out, events, how(memory));
        });
    const std::size_t binary_writes =
        test::sweep_writes(t.files.rewritten, [&](output& out, observer& events) {
          test::failing_allocator memory;
          const auto data = test::exact_copy(t.files.text);
          return text_to_binary(data.get(), t.files.text.size(), out, events, how(memory));
        });
    if (small_buffer) {
      EXPECT_GT(text_writes, t.files.text.size() / 4096);
      EXPECT_GT(binary_writes, t.files.rewritten.size() / 4096);
    }
  }
}

// An output that cannot be opened, or whose commit fails, ends the
// conversion with nothing told.
TEST(WriteFailure, OutputThatCannotBeOpenedOrCommitted) {
  const test::sweep_table& t = sweep_model();
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "commit fails" : "cannot be opened");
    test::memory_output text;
    test::memory_output binary;
    if (open) {
      text.fail_commit();
      binary.fail_commit();
    } else {
      text.refuse_open();
      binary.refuse_open();
    }
    test::recorder events;
    EXPECT_EQ(binary_to_text(test::bytes_of(t.files.binary), t.files.binary.size(), text, events),
              open ? status::write_failed : status::cannot_open_output);
    EXPECT_EQ(text_to_binary(test::bytes_of(t.files.text), t.files.text.size(), binary, events),
              open ? status::write_failed : status::cannot_open_output);
    EXPECT_EQ(events.events(), std::vector<event>{});
    EXPECT_EQ(text.opens(), 1);
    EXPECT_EQ(binary.opens(), 1);
    EXPECT_EQ(text.commits(), open ? 1 : 0);
    EXPECT_EQ(binary.commits(), open ? 1 : 0);
    if (open) {
      // Every byte was written before the commit was asked for.
      EXPECT_TRUE(text.str() == t.files.text);
      EXPECT_TRUE(binary.str() == t.files.rewritten);
    }
  }
}

// The sorted index is one pointer, 8 bytes, a record, and its event names
// that size; the table is then not whole, and no text is written.
TEST(OutOfMemory, SortedIndexIsEightBytesARecord) {
  const test::model_files files =
      test::files_of(tablegen::generate(tablegen::table_kind::sample, 100, 8));
  test::failing_allocator memory;
  memory.refuse_size(800);
  options how;
  how.memory = &memory;
  test::memory_output out;
  test::recorder events;
  EXPECT_EQ(binary_to_text(test::bytes_of(files.binary), files.binary.size(), out, events, how),
            status::out_of_memory);
  EXPECT_EQ(events.events(), std::vector<event>{ev::index_refused(800)});
  EXPECT_TRUE(out.untouched());
  EXPECT_EQ(memory.refusals().size(), 1u);

  events.clear();
  const binary_table table(test::bytes_of(files.binary), files.binary.size(), events, how);
  EXPECT_EQ(table.state(), status::out_of_memory);
  EXPECT_EQ(table.size(), 0);
  EXPECT_EQ(table.record(0).name, nullptr);
  EXPECT_EQ(events.events(), std::vector<event>{ev::index_refused(800)});
}

// Nodes come in chunks of 64, then 128, ... When a chunk cannot be had,
// smaller ones are asked for, down to a single node and the chunk's small
// header; only then is the record told, and left out. A record without a
// node leaves the text unwritten, even when the index of the others could
// be made.
TEST(OutOfMemory, RecordsWithoutANodeAfterChunksDownToOne) {
  const tablegen::generated_table model = tablegen::generate(tablegen::table_kind::sparse, 100, 4);
  const test::model_files files = test::files_of(model);
  // A conversion that succeeds asks for the first chunk, 64 nodes and a
  // small header, and then the second, 128 nodes and the header.
  std::size_t second_chunk = 0;
  std::size_t first_chunk_size = 0;
  {
    test::failing_allocator probe;
    options how;
    how.memory = &probe;
    test::memory_output out;
    test::recorder ignored;
    ASSERT_EQ(binary_to_text(test::bytes_of(files.binary), files.binary.size(), out, ignored, how),
              status::ok);
    const std::vector<std::size_t> sizes = probe.request_sizes();
    for (std::size_t i = 0; i + 1 < sizes.size() && second_chunk == 0; ++i) {
      if (sizes[i] > 64 * 16 && sizes[i] < 64 * 16 + 64 && sizes[i + 1] == sizes[i] + 64 * 16) {
        first_chunk_size = sizes[i];
        second_chunk = i + 2;  // its ordinal
      }
    }
  }
  ASSERT_NE(second_chunk, 0u) << "no chunks of 64 and 128 nodes asked for";

  // From the second chunk on, every chunk of nodes, down to one node: the
  // first 64 records have nodes, the other 36 none, each after asking for
  // 128, 64, ..., 1 nodes.
  const std::size_t header = first_chunk_size - 64 * 16;
  test::failing_allocator memory;
  memory.refuse_if([&](std::size_t size, std::size_t ordinal) {
    if (ordinal < second_chunk) return false;
    for (std::size_t nodes = 1; nodes <= 128; nodes *= 2) {
      if (size == header + nodes * 16) return true;
    }
    return false;
  });
  options how;
  how.memory = &memory;
  test::memory_output out;
  test::recorder events;
  EXPECT_EQ(binary_to_text(test::bytes_of(files.binary), files.binary.size(), out, events, how),
            status::out_of_memory);
  EXPECT_TRUE(out.untouched());
  std::vector<event> expected;
  for (std::size_t i = 64; i < 100; ++i) {
    const tablegen::record& r = model.records[model.binary_order[i]];
    expected.push_back(ev::node_refused(tablegen::name_of(r), tablegen::name_hash(r)));
  }
  EXPECT_EQ(events.events(), expected);
  const std::vector<test::failing_allocator::refusal> refusals = memory.refusals();
  ASSERT_EQ(refusals.size(), 8u * 36);
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_EQ(refusals[i].size, header + (std::size_t{16} << (7 - i % 8))) << i;
  }
  EXPECT_LT(header, 64u);
}

std::string text_of_lines(int lines) {
  std::vector<tablegen::record> records;
  for (int i = 0; i < lines; ++i) records.push_back(test::model_record("AB", i, 0));
  return tablegen::text_header() + [&] {
    std::string text;
    for (const tablegen::record& r : records) text += tablegen::text_line(r);
    return text;
  }();
}

// The slot array is one pointer, 8 bytes, a data line; nothing is written
// without it.
TEST(OutOfMemory, SlotArrayIsEightBytesALine) {
  const std::string text = text_of_lines(100);
  test::failing_allocator memory;
  memory.refuse_size(800);
  options how;
  how.memory = &memory;
  test::memory_output out;
  test::recorder events;
  EXPECT_EQ(text_to_binary(test::bytes_of(text), text.size(), out, events, how),
            status::out_of_memory);
  EXPECT_EQ(events.events(), std::vector<event>{ev::slots_refused(800)});
  EXPECT_TRUE(out.untouched());
  EXPECT_EQ(memory.refusals().size(), 1u);
}

// Record buffers come in chunks of 64, then 128, ... When a chunk cannot be
// had, smaller ones are asked for, down to a single buffer and the chunk's
// small header; only then is the record told, with the size of one buffer,
// and the reading stops with the records read before it.
TEST(OutOfMemory, RecordBufferIsToldAfterChunksDownToOne) {
  struct chunk_case {
    int lines;
    int failing_record;
    std::size_t largest_chunk;  // in records
  };
  for (const chunk_case c : {chunk_case{3, 0, 64}, chunk_case{100, 64, 128}}) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    const std::string text = text_of_lines(c.lines);
    // The last request of a read that succeeds is the chunk refused here.
    std::size_t per_read = 0;
    {
      test::failing_allocator probe;
      options how;
      how.memory = &probe;
      test::recorder ignored;
      text_table table(ignored, how);
      ASSERT_EQ(table.read(test::bytes_of(text), text.size()), status::ok);
      per_read = probe.requests();
    }
    test::failing_allocator memory;
    memory.refuse_from(per_read);
    options how;
    how.memory = &memory;
    test::recorder events;
    text_table table(events, how);
    EXPECT_EQ(table.read(test::bytes_of(text), text.size()), status::out_of_memory);
    EXPECT_EQ(events.events(), std::vector<event>{ev::record_refused(c.failing_record)});
    ASSERT_EQ(table.size(), c.failing_record);
    EXPECT_EQ(table.records_met(), c.failing_record);
    for (int i = 0; i < c.failing_record; ++i) {
      EXPECT_EQ(table.record(i).frames_per_direction, i);
    }
    std::vector<std::size_t> sizes;
    for (const auto& r : memory.refusals()) sizes.push_back(r.size);
    ASSERT_FALSE(sizes.empty());
    const std::size_t header = sizes.back() - 161;
    EXPECT_LT(header, 64u);
    std::vector<std::size_t> chunks;
    for (std::size_t n = c.largest_chunk; n >= 1; n /= 2) chunks.push_back(header + n * 161);
    EXPECT_EQ(sizes, chunks);
  }
}

// The checks every test above relies on: a block kept, or given back with
// another size than it was asked for, is a failure; the two ways of
// refusing refuse what they say.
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

TEST(FailingAllocator, PersistentAndTransientRefusals) {
  for (const bool transient : {false, true}) {
    test::failing_allocator memory;
    if (transient) {
      memory.refuse_only(2);
    } else {
      memory.refuse_from(2);
    }
    std::vector<bool> given;
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) {
      blocks.push_back(memory.allocate(8));
      given.push_back(blocks.back() != nullptr);
    }
    EXPECT_EQ(given, (std::vector<bool>{true, false, transient, transient}));
    for (void* block : blocks) memory.deallocate(block, 8);
    EXPECT_EQ(memory.refusals().front(), (test::failing_allocator::refusal{8, 2}));
  }
}

}  // namespace
}  // namespace quorvex
