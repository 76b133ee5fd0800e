#include "table/hash_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorvex::table {
namespace {

// The records of bucket `b`, from the head of its list.
std::vector<const animdata_record*> list_of(const hash_list& list, int b) {
  std::vector<const animdata_record*> records;
  for (const hash_node* n = list.head(b); n != nullptr; n = n->next) records.push_back(n->record);
  return records;
}

std::set<const hash_node*> all_nodes(const hash_list& list) {
  std::set<const hash_node*> nodes;
  for (int b = 0; b < bucket_count; ++b) {
    for (const hash_node* n = list.head(b); n != nullptr; n = n->next) nodes.insert(n);
  }
  return nodes;
}

// Builds the index and gives the records of its entries in order, after
// checking that it holds every node of the lists exactly once.
std::vector<const animdata_record*> sorted_records(hash_list& list, unsigned threads = 1) {
  const std::set<const hash_node*> nodes = all_nodes(list);
  const std::int32_t count = build_sorted_name(list, threads);
  EXPECT_EQ(count, static_cast<std::int32_t>(nodes.size()));
  std::vector<const animdata_record*> records;
  std::set<const hash_node*> seen;
  for (std::int32_t i = 0; i < count; ++i) {
    const hash_node* n = list.animdata_sorted_name()[i];
    EXPECT_EQ(nodes.count(n), 1u) << "entry " << i << " is no node of the lists";
    EXPECT_TRUE(seen.insert(n).second) << "entry " << i << " repeats a node";
    records.push_back(n->record);
  }
  return records;
}

TEST(HashList, EachRecordGoesToTheFrontOfItsBucket) {
  test::failing_allocator memory;
  test::string_sink messages;
  hash_list list(memory, messages);
  const animdata_record r[3] = {test::named("r1"), test::named("r2"), test::named("r3")};
  for (const animdata_record& x : r) hash_list_add(list, 4, &x);
  EXPECT_EQ(list_of(list, 4), (std::vector<const animdata_record*>{&r[2], &r[1], &r[0]}));
  for (int b = 0; b < bucket_count; ++b) {
    if (b != 4) {
      EXPECT_EQ(list.head(b), nullptr) << b;
    }
  }
  EXPECT_TRUE(list.complete());
  EXPECT_EQ(messages.text(), "");
}

TEST(HashList, BucketOutsideTheRangeIsIgnoredSilently) {
  test::failing_allocator memory;
  test::string_sink messages;
  hash_list list(memory, messages);
  const animdata_record r = test::named("Walking");
  for (const std::int32_t b : {-1, 256, INT32_MIN, INT32_MAX}) hash_list_add(list, b, &r);
  EXPECT_TRUE(all_nodes(list).empty());
  EXPECT_EQ(build_sorted_name(list), 0);
  EXPECT_TRUE(list.complete());
  EXPECT_EQ(messages.text(), "");
}

TEST(HashList, EmptyListGivesAnEmptyIndexSilentlyWithoutMemory) {
  test::failing_allocator memory;
  test::string_sink messages;
  hash_list list(memory, messages);
  EXPECT_EQ(build_sorted_name(list), 0);
  EXPECT_EQ(list.animdata_sorted_name(), nullptr);
  EXPECT_TRUE(list.complete());
  EXPECT_EQ(messages.text(), "");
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
      test::string_sink messages;
      const std::size_t pairs = c.names.size() * 16;
      if (without_pairs) memory.refuse_size(pairs);
      hash_list list(memory, messages);
      std::vector<animdata_record> records;
      for (std::string_view name : c.names) records.push_back(test::named(name));
      for (int i : c.added) hash_list_add(list, c.buckets[i], &records[i]);
      std::vector<const animdata_record*> expected;
      for (int i : c.expected) expected.push_back(&records[i]);
      EXPECT_EQ(sorted_records(list), expected);
      EXPECT_EQ(memory.refused(), without_pairs);
      if (without_pairs) {
        EXPECT_EQ(memory.refusals().size(), 1u);
        EXPECT_TRUE(memory.refused_size(pairs));
      }
      EXPECT_TRUE(list.complete());
      EXPECT_EQ(messages.text(), "");
    }
  }
}

TEST(HashList, MoreRecordsThanOneChunkOfNodesHolds) {
  // Some 2 MiB of 16-byte nodes and more; all of one name, so that the index
  // must follow the records' order in memory.
  constexpr std::size_t count = (std::size_t{2} << 20) / 16 + 1000;
  test::failing_allocator memory;
  test::string_sink messages;
  hash_list list(memory, messages);
  std::vector<animdata_record> records(count, test::named("Same"));
  for (std::size_t i = 0; i < count; ++i) {
    hash_list_add(list, static_cast<std::int32_t>(i % 256), &records[i]);
  }
  for (const unsigned threads : {1u, 2u}) {
    const std::int32_t n = build_sorted_name(list, threads);
    ASSERT_EQ(n, static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(list.animdata_sorted_name()[i]->record, &records[i]) << threads << ", " << i;
    }
  }
  // Bucket 7 holds records 7, 263, ... from the last added to the first.
  std::vector<const animdata_record*> bucket7;
  for (std::size_t i = 7; i < count; i += 256) bucket7.insert(bucket7.begin(), &records[i]);
  EXPECT_EQ(list_of(list, 7), bucket7);
  EXPECT_EQ(messages.text(), "");
}

TEST(HashList, ManyRecordsWithDuplicates) {
  // Small tables are sorted on one thread; large ones take several. Names
  // from a few letters and cases, so that every key byte takes a radix pass
  // somewhere and equal names are many.
  std::mt19937 rng(99);
  const std::string_view pool[] = {"", "a", "A", "ab", "AB", "aB", "A_", "A9", "b", "B", "\xE9"};
  const char letters[] = "aAbB_9\xE9z";
  for (const std::size_t count : {std::size_t{2000}, parallel_sort_minimum + 5000}) {
    std::vector<animdata_record> records;
    for (std::size_t i = 0; i < count; ++i) {
      if (rng() % 2 == 0) {
        records.push_back(test::named(pool[rng() % std::size(pool)]));
      } else {
        std::string name(1 + rng() % 8, 'a');
        for (char& c : name) c = letters[rng() % (sizeof letters - 1)];
        records.push_back(test::named(name));
      }
    }
    std::vector<const animdata_record*> one_thread;
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(count) + " records, " + std::to_string(threads) + " threads");
      test::failing_allocator memory;
      test::string_sink messages;
      hash_list list(memory, messages);
      std::mt19937 buckets(7);
      for (animdata_record& r : records) {
        hash_list_add(list, static_cast<std::int32_t>(buckets() % 256), &r);
      }
      const std::vector<const animdata_record*> sorted = sorted_records(list, threads);
      ASSERT_EQ(sorted.size(), records.size());
      for (std::size_t i = 1; i < sorted.size(); ++i) {
        const int order = compare_names(*sorted[i - 1], *sorted[i]);
        ASSERT_LE(order, 0) << "entries " << i - 1 << " and " << i;
        if (order == 0) {
          ASSERT_LT(sorted[i - 1], sorted[i]) << "equal names out of memory order at " << i;
        }
      }
      if (threads == 1) one_thread = sorted;
      EXPECT_EQ(sorted, one_thread);
    }
  }
}

// Every request refused: each record is reported with its name (at most 7
// bytes) and bucket, and left out; the lists stay as they were.
TEST(HashList, RecordWithoutANodeIsReportedAndLeftOut) {
  test::failing_allocator memory;
  test::string_sink messages;
  hash_list list(memory, messages);
  const animdata_record kept = test::named("Kept");
  hash_list_add(list, 3, &kept);
  ASSERT_EQ(memory.refusals().size(), 0u);

  // The first chunk holds 64 nodes; once they are used, no more can be had.
  std::vector<animdata_record> more(63, test::named("More"));
  for (const animdata_record& r : more) hash_list_add(list, 9, &r);
  ASSERT_EQ(messages.text(), "");
  memory.refuse_from_now_on();
  const animdata_record walking = test::named("Walking");
  const animdata_record long_name = test::named("ABCDEFGH");
  hash_list_add(list, 13, &walking);
  hash_list_add(list, 255, &long_name);
  EXPECT_EQ(messages.text(),
            "can't allocate 16 bytes for adding record 'Walking' to the hash list # 13\n"
            "can't allocate 16 bytes for adding record 'ABCDEFG' to the hash list # 255\n");
  EXPECT_FALSE(list.complete());
  EXPECT_EQ(list_of(list, 3), std::vector<const animdata_record*>{&kept});
  EXPECT_EQ(list_of(list, 9).size(), 63u);
  EXPECT_EQ(list.head(13), nullptr);
  EXPECT_EQ(list.head(255), nullptr);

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
TEST(HashList, IndexThatCannotBeHadIsReportedWithItsSize) {
  for (const std::size_t count : {1, 5, 100}) {
    SCOPED_TRACE(std::to_string(count) + " records");
    test::failing_allocator memory;
    test::string_sink messages;
    memory.refuse_size(count * 8);
    hash_list list(memory, messages);
    std::vector<animdata_record> records(count, test::named("AB"));
    for (const animdata_record& r : records) hash_list_add(list, 131, &r);
    EXPECT_EQ(build_sorted_name(list), 0);
    EXPECT_EQ(list.animdata_sorted_name(), nullptr);
    EXPECT_FALSE(list.complete());
    EXPECT_EQ(messages.text(),
              "can't allocate " + std::to_string(count * 8) + " bytes for animdata_sorted_name\n");
    ASSERT_EQ(memory.refusals().size(), 1u);
    EXPECT_EQ(memory.refusals()[0].size, count * 8);
  }
}

}  // namespace
}  // namespace quorvex::table
