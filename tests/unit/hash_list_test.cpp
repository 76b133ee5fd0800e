// The hash list's nodes and its sorted name index: the radix sort's order
// (names by their keys, equal names by the address of their records), the
// comparison sort it falls back on without memory for its keys, and the
// chunks of nodes asked for before a record is given up.
#include "table/hash_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorvex::table {
namespace {

using test::event;

// Builds the index and gives the records of its entries in order, after
// checking that it holds every node exactly once: `added`, the records
// added, in any order.
std::vector<const animdata_record*> sorted_records(
    hash_list& list, std::vector<const animdata_record*> added,
    const platform::parallel_plan& plan = platform::parallel_plan()) {
  const std::int64_t count = build_sorted_name(list, plan);
  EXPECT_EQ(count, static_cast<std::int64_t>(added.size()));
  EXPECT_EQ(list.node_count(), count);
  std::vector<const animdata_record*> records;
  for (std::int64_t i = 0; i < count; ++i)
    records.push_back(list.animdata_sorted_name()[i]->record);
  std::vector<const animdata_record*> sorted_added = added;
  std::vector<const animdata_record*> sorted_taken = records;
  std::sort(sorted_added.begin(), sorted_added.end());
  std::sort(sorted_taken.begin(), sorted_taken.end());
  EXPECT_TRUE(sorted_taken == sorted_added) << "the index does not hold each record once";
  return records;
}

TEST(HashList, BucketOutsideTheRangeIsIgnoredSilently) {
  test::failing_allocator memory;
  test::recorder events;
  hash_list list(memory, events);
  const animdata_record r = test::named("Walking");
  for (const std::int32_t b : {-1, 256, INT32_MIN, INT32_MAX}) hash_list_add(list, b, &r);
  EXPECT_EQ(list.node_count(), 0);
  EXPECT_EQ(build_sorted_name(list, platform::parallel_plan()), 0);
  EXPECT_TRUE(list.complete());
  EXPECT_EQ(events.events(), std::vector<event>{});
}

TEST(HashList, EmptyListGivesAnEmptyIndexSilentlyWithoutMemory) {
  test::failing_allocator memory;
  test::recorder events;
  hash_list list(memory, events);
  EXPECT_EQ(build_sorted_name(list, platform::parallel_plan()), 0);
  EXPECT_EQ(list.animdata_sorted_name(), nullptr);
  EXPECT_TRUE(list.complete());
  EXPECT_EQ(events.events(), std::vector<event>{});
  EXPECT_EQ(memory.requests(), 0u);
}

TEST(HashList, IndexIsInNameOrder) {
  struct order_case {
    std::vector<std::string_view> names;  // records, in memory order
    std::vector<int> buckets;             // the bucket each is added to
    std::vector<int> added;               // the order of addition
    std::vector<int> expected;            // record numbers in index order
  };
  const order_case cases[] = {
      {{"Zeta", "alpha", "Beta"}, {3, 200, 7}, {0, 1, 2}, {1, 2, 0}},
      {{"Zeta", "alpha", "Beta"}, {9, 9, 9}, {2, 0, 1}, {1, 2, 0}},
      {{"AAB", "A_B"}, {0, 255}, {0, 1}, {1, 0}},
      // Equal names stand together, in the order of their records in memory,
      // however they were added.
      {{"x", "abc", "ABC"}, {5, 198, 198}, {0, 1, 2}, {1, 2, 0}},
      {{"ABC", "x", "abc"}, {198, 5, 198}, {2, 1, 0}, {0, 2, 1}},
      {{"dup", "DUP", "b", "dUp", "a", "Dup"},
       {1, 2, 3, 1, 2, 3},
       {5, 3, 0, 4, 1, 2},
       {4, 2, 0, 1, 3, 5}},
  };
  for (const order_case& c : cases) {
    // Without memory for the sort's (key, node) pairs, 16 bytes a node, the
    // index is sorted through its pointers instead, into the same order.
    for (const bool without_pairs : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.names) + (without_pairs ? " sorted by pointers" : ""));
      test::failing_allocator memory;
      test::recorder events;
      const std::size_t pairs = c.names.size() * 16;
      if (without_pairs) memory.refuse_size(pairs);
      hash_list list(memory, events);
      std::vector<animdata_record> records;
      for (std::string_view name : c.names) records.push_back(test::named(name));
      std::vector<const animdata_record*> added;
      for (int i : c.added) {
        hash_list_add(list, c.buckets[i], &records[i]);
        added.push_back(&records[i]);
      }
      std::vector<const animdata_record*> expected;
      for (int i : c.expected) expected.push_back(&records[i]);
      EXPECT_EQ(sorted_records(list, added), expected);
      EXPECT_EQ(memory.refused(), without_pairs);
      if (without_pairs) {
        EXPECT_EQ(memory.refusals().size(), 1u);
        EXPECT_TRUE(memory.refused_size(pairs));
      }
      EXPECT_TRUE(list.complete());
      EXPECT_EQ(events.events(), std::vector<event>{});
    }
  }
}

// Each node keeps the bucket it was added to.
TEST(HashList, NodeKeepsItsBucket) {
  test::failing_allocator memory;
  test::recorder events;
  hash_list list(memory, events);
  const animdata_record a = test::named("A");
  const animdata_record b = test::named("B");
  hash_list_add(list, 255, &b);
  hash_list_add(list, 0, &a);
  ASSERT_EQ(build_sorted_name(list, platform::parallel_plan()), 2);
  EXPECT_EQ(list.animdata_sorted_name()[0]->record, &a);
  EXPECT_EQ(list.animdata_sorted_name()[0]->bucket, 0);
  EXPECT_EQ(list.animdata_sorted_name()[1]->record, &b);
  EXPECT_EQ(list.animdata_sorted_name()[1]->bucket, 255);
}

TEST(HashList, MoreRecordsThanOneChunkOfNodesHolds) {
  // Some 2 MiB of 16-byte nodes and more; all of one name, so that the index
  // must follow the records' order in memory.
  constexpr std::size_t count = (std::size_t{2} << 20) / 16 + 1000;
  test::failing_allocator memory;
  test::recorder events;
  hash_list list(memory, events);
  std::vector<animdata_record> records(count, test::named("Same"));
  for (std::size_t i = 0; i < count; ++i) {
    hash_list_add(list, static_cast<std::int32_t>(i % 256), &records[i]);
  }
  ASSERT_EQ(build_sorted_name(list, platform::parallel_plan()), static_cast<std::int64_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(list.animdata_sorted_name()[i]->record, &records[i]) << i;
    ASSERT_EQ(list.animdata_sorted_name()[i]->bucket, static_cast<std::intptr_t>(i % 256)) << i;
  }
  EXPECT_EQ(events.events(), std::vector<event>{});
}

TEST(HashList, ManyRecordsWithDuplicates) {
  // Names from a few letters and cases, so that every key byte takes a
  // radix pass somewhere and equal names are many; more records than a
  // radix bucket sorts by comparisons.
  std::mt19937 rng(99);
  const std::string_view pool[] = {"", "a", "A", "ab", "AB", "aB", "A_", "A9", "b", "B", "\xE9"};
  const char letters[] = "aAbB_9\xE9z";
  std::vector<animdata_record> records;
  for (std::size_t i = 0; i < 20000; ++i) {
    if (rng() % 2 == 0) {
      records.push_back(test::named(pool[rng() % std::size(pool)]));
    } else {
      std::string name(1 + rng() % 8, 'a');
      for (char& c : name) c = letters[rng() % (sizeof letters - 1)];
      records.push_back(test::named(name));
    }
  }
  test::failing_allocator memory;
  test::recorder events;
  hash_list list(memory, events);
  std::mt19937 buckets(7);
  std::vector<const animdata_record*> added;
  for (animdata_record& r : records) {
    hash_list_add(list, static_cast<std::int32_t>(buckets() % 256), &r);
    added.push_back(&r);
  }
  const std::vector<const animdata_record*> sorted = sorted_records(list, added);
  ASSERT_EQ(sorted.size(), records.size());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const int order = compare_names(*sorted[i - 1], *sorted[i]);
    ASSERT_LE(order, 0) << "entries " << i - 1 << " and " << i;
    if (order == 0) {
      ASSERT_LT(sorted[i - 1], sorted[i]) << "equal names out of memory order at " << i;
    }
  }
}

// Every request refused: each record is told with its name (at most 7
// bytes) and bucket, and left out.
TEST(HashList, RecordWithoutANodeIsToldAndLeftOut) {
  test::failing_allocator memory;
  test::recorder events;
  hash_list list(memory, events);
  const animdata_record kept = test::named("Kept");
  hash_list_add(list, 3, &kept);
  ASSERT_EQ(memory.refusals().size(), 0u);

  // The first chunk holds 64 nodes; once they are used, no more can be had.
  std::vector<animdata_record> more(63, test::named("More"));
  for (const animdata_record& r : more) hash_list_add(list, 9, &r);
  ASSERT_EQ(events.events(), std::vector<event>{});
  memory.refuse_from_now_on();
  const animdata_record walking = test::named("Walking");
  const animdata_record long_name = test::named("ABCDEFGH");
  hash_list_add(list, 13, &walking);
  hash_list_add(list, 255, &long_name);
  EXPECT_EQ(events.events(), (std::vector<event>{test::ev::node_refused("Walking", 13),
                                                 test::ev::node_refused("ABCDEFG", 255)}));
  EXPECT_FALSE(list.complete());
  EXPECT_EQ(list.node_count(), 64);

  // Each add tried chunks of 128, 64, ..., 1 nodes before giving up: each
  // request half the one before, the last one node and the chunk's header.
  const std::vector<test::failing_allocator::refusal> refusals = memory.refusals();
  ASSERT_EQ(refusals.size(), 16u);
  const std::size_t header = refusals[7].size - 16;
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_EQ(refusals[i].size, header + (std::size_t{16} << (7 - i % 8))) << i;
  }
  EXPECT_LT(header, 64u);
}

// The index asks for 8 bytes a node, and says so when they cannot be had.
TEST(HashList, IndexThatCannotBeHadIsToldWithItsSize) {
  for (const std::size_t count : {1, 5, 100}) {
    SCOPED_TRACE(std::to_string(count) + " records");
    test::failing_allocator memory;
    test::recorder events;
    memory.refuse_size(count * 8);
    hash_list list(memory, events);
    std::vector<animdata_record> records(count, test::named("AB"));
    for (const animdata_record& r : records) hash_list_add(list, 131, &r);
    EXPECT_EQ(build_sorted_name(list, platform::parallel_plan()), 0);
    EXPECT_EQ(list.animdata_sorted_name(), nullptr);
    EXPECT_FALSE(list.complete());
    EXPECT_EQ(events.events(),
              std::vector<event>{test::ev::index_refused(static_cast<std::int64_t>(count * 8))});
    ASSERT_EQ(memory.refusals().size(), 1u);
    EXPECT_EQ(memory.refusals()[0].size, count * 8);
  }
}

}  // namespace
}  // namespace quorvex::table
