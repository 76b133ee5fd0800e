// The binary table as the public binary_table reads it: which records of a
// file's bytes it takes (every record that lies wholly inside them, each in
// the block it lies in), and their order and fields as record views.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvex/quorvex.h"
#include "test_support.h"

namespace quorvex {
namespace {

using namespace std::string_view_literals;

// Builds the bytes of a binary table file piece by piece.
class table_bytes {
 public:
  table_bytes& count(std::int32_t k) {
    bytes_ += tablegen::le32(static_cast<std::uint32_t>(k));
    return *this;
  }
  table_bytes& zero_counts(int n) {
    for (int i = 0; i < n; ++i) count(0);
    return *this;
  }
  table_bytes& raw(std::string_view s) {
    bytes_.append(s);
    return *this;
  }
  // Appends a record whose values are all derived from `tag`; gives its
  // offset in the file.
  long long record(std::string_view name, unsigned char tag) {
    const long long offset = static_cast<long long>(bytes_.size());
    const std::vector<unsigned char> frames(frame_count, tag);
    bytes_ += tablegen::image(tablegen::make_raw_record(name, tag, -tag, frames));
    return offset;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A record taken: the block it lies in and its offset in the file.
using taken = std::vector<std::pair<int, long long>>;

class BinaryTable : public testing::Test {
 protected:
  // Reads an exact-size copy of `file` into a new public table; gives the
  // records taken, in file order. Nothing may be reported.
  taken read(std::string_view file) {
    table_.reset();
    data_ = test::exact_copy(file);
    events_.clear();
    table_ = std::make_unique<binary_table>(data_.get(), file.size(), events_, how());
    EXPECT_EQ(table_->state(), status::ok);
    EXPECT_EQ(events_.events(), std::vector<test::event>{});
    taken result;
    for (std::int64_t i = 0; i < table_->size(); ++i) {
      const record_view v = table_->record(i);
      result.push_back({v.bucket, reinterpret_cast<const unsigned char*>(v.name) - data_.get()});
    }
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return result;
  }

  options how() {
    options o;
    o.memory = &memory_;
    return o;
  }

  test::failing_allocator memory_;
  test::recorder events_;
  std::unique_ptr<unsigned char[]> data_;
  std::unique_ptr<binary_table> table_;
};

TEST_F(BinaryTable, AllCountsZeroGiveNoRecords) {
  EXPECT_EQ(read(std::string(1024, '\0')), taken{});
  EXPECT_EQ(table_->size(), 0);
}

TEST_F(BinaryTable, ZeroOrNegativeCountLeavesBucketEmptyAndMovesOnFourBytes) {
  for (const std::int32_t first : {0, -1, -5, INT32_MIN}) {
    table_bytes empty;
    empty.count(first).zero_counts(255);
    EXPECT_EQ(read(empty.bytes()), taken{}) << first;

    // Bucket 1's count is read at offset 4, right after the first count.
    table_bytes one;
    one.count(first).count(1);
    const long long r = one.record("Walking", 1);
    one.zero_counts(254);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(read(one.bytes()), (taken{{1, 8}})) << first;
  }
}

TEST_F(BinaryTable, FewerThanFourBytesGiveNoRecords) {
  for (std::string_view file : {"\x01"sv, "\x01\x00"sv, "\x01\x00\x00"sv, "\xFF\xFF\xFF"sv}) {
    EXPECT_EQ(read(file), taken{}) << file.size() << " bytes";
  }
}

// Two records in bucket 0, one in 13, one in 255: 1,664 bytes.
struct small_table {
  table_bytes file;
  taken records;

  small_table() {
    file.count(2);
    records.push_back({0, file.record("Alpha", 1)});
    records.push_back({0, file.record("alpha", 2)});
    file.zero_counts(12).count(1);
    // Read as a count, the name's first bytes are a large positive number.
    records.push_back({13, file.record("Walking", 3)});
    file.zero_counts(241).count(1);
    records.push_back({255, file.record("Zz", 4)});
  }

  // The records that lie wholly inside the first `size` bytes.
  taken expected(long long size) const {
    taken result;
    for (const auto& r : records) {
      if (r.second + 160 <= size) result.push_back(r);
    }
    return result;
  }
};

TEST_F(BinaryTable, WellFormedFileWithTrailingBytes) {
  small_table t;
  ASSERT_EQ(t.file.bytes().size(), 1024u + 4 * 160);
  EXPECT_EQ(t.expected(1664), (taken{{0, 4}, {0, 164}, {13, 376}, {255, 1504}}));
  EXPECT_EQ(read(t.file.bytes()), t.expected(1664));

  // Whatever follows bucket 255's block is ignored, even another whole block.
  table_bytes longer = t.file;
  longer.count(1);
  longer.record("Extra", 9);
  longer.raw("\xAB\xAB\xAB");
  EXPECT_EQ(read(longer.bytes()), t.expected(1664));
}

TEST_F(BinaryTable, EveryTruncationKeepsTheRecordsBeforeTheCut) {
  small_table t;
  const std::string& full = t.file.bytes();
  for (std::size_t size = 1; size <= full.size(); ++size) {
    ASSERT_EQ(read(std::string_view(full).substr(0, size)),
              t.expected(static_cast<long long>(size)))
        << "cut after " << size << " bytes";
  }
}

TEST_F(BinaryTable, CountLargerThanTheDataTakesTheFollowingBytesAsRecords) {
  // Bucket 0 claims 2 records but holds 1; the second is made of the counts
  // of buckets 1 to 40. The 215 counts left after it are all zero.
  table_bytes file;
  file.count(2);
  file.record("Only", 1);
  file.zero_counts(255);
  ASSERT_EQ(file.bytes().size(), 1184u);
  EXPECT_EQ(read(file.bytes()), (taken{{0, 4}, {0, 164}}));
}

// A count far beyond the data: the walk stops at the first record that does
// not fit, since no later one can. Only the records that fit are offered to
// the list (with every request refused, each is reported as a node that
// cannot be had), and the walk takes no time that grows with the count.
// Skipping the 2^31 - 4 records that cannot fit does nothing that can be
// seen but take time; so the walk is timed, on a table whose blocks claim
// many records that cannot fit: sixteen blocks of 2^31 - 1 records each
// (about a second apiece when skipped one by one), where a walk that stops
// takes microseconds.
TEST_F(BinaryTable, HugeCountStopsAtTheFirstRecordThatDoesNotFit) {
  table_bytes file;
  file.count(0x7FFFFFFF);
  file.record("A", 1);
  file.record("B", 2);
  file.record("C", 3);
  file.raw("\x01\x02");  // a cut fourth record
  EXPECT_EQ(read(file.bytes()), (taken{{0, 4}, {0, 164}, {0, 324}}));

  // Every request refused: the three records that fit are offered, no more.
  {
    test::failing_allocator refusing;
    refusing.refuse_from(1);
    test::recorder events;
    options how;
    how.memory = &refusing;
    const binary_table table(data_.get(), file.bytes().size(), events, how);
    EXPECT_EQ(table.state(), status::out_of_memory);
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(events.events(), (std::vector<test::event>{test::ev::node_refused("A", 0),
                                                         test::ev::node_refused("B", 0),
                                                         test::ev::node_refused("C", 0)}));
  }

  // 1,024 bytes of counts of 2^31 - 1: six records fill bucket 0's block up
  // to byte 964, and the counts of the fifteen blocks after it lie in the
  // last 60 bytes.
  std::string many;
  for (int i = 0; i < 256; ++i) many += tablegen::le32(0x7FFFFFFF);
  ASSERT_EQ(many.size(), 1024u);
  EXPECT_EQ(read(many).size(), 6u);

  auto fastest = std::chrono::steady_clock::duration::max();
  for (int walk = 0; walk < 3; ++walk) {
    test::recorder events;
    const auto start = std::chrono::steady_clock::now();
    const binary_table table(data_.get(), many.size(), events);
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(table.size(), 6);
  }
  EXPECT_LT(fastest, std::chrono::milliseconds(50));
}

TEST_F(BinaryTable, RecordIsTakenInTheBucketOfItsBlock) {
  // "Walking" hashes to 13 but lies in block 7.
  table_bytes file;
  file.zero_counts(7).count(1);
  file.record("Walking", 1);
  file.zero_counts(248);
  EXPECT_EQ(read(file.bytes()), (taken{{7, 32}}));
}

// Checks a record view against the model's record and the bucket expected.
void expect_view(const record_view& v, const tablegen::record& want, int bucket,
                 const std::string& label) {
  ASSERT_NE(v.name, nullptr) << label;
  EXPECT_EQ(std::memcmp(v.name, want.bytes.data(), 8), 0) << label << ": name field";
  EXPECT_EQ(v.name_length, tablegen::printed_length(want.bytes.data())) << label;
  EXPECT_EQ(v.frames_per_direction, tablegen::frames_per_direction(want)) << label;
  EXPECT_EQ(v.animation_speed, tablegen::animation_speed(want)) << label;
  EXPECT_EQ(std::memcmp(v.frame_data, want.bytes.data() + tablegen::frame_offset, frame_count), 0)
      << label << ": FrameData";
  EXPECT_EQ(v.bucket, bucket) << label << ": bucket";
}

// A record's bucket is the block it lies in, whatever its name; its name is
// its bytes up to the first zero byte, at most 7; the two 32-bit values are
// signed and little-endian; records stand in name order, equal names in
// file order.
TEST_F(BinaryTable, RecordViewsInNameOrder) {
  const tablegen::record walking = test::model_record("Walking", 1, 2, 250);  // hashes to 13
  const tablegen::record cut = test::model_record("AB\0CD"sv, -1, INT32_MIN);
  const tablegen::record eight = test::model_record("ABCDEFGH", INT32_MAX, 256, 7);
  const tablegen::record empty = test::model_record("", 0x12345678, -2);
  const tablegen::record ab = test::model_record("ab", 9, 9);
  const std::string file =
      tablegen::binary_table({{7, {walking, ab}}, {200, {cut, eight}}, {255, {empty}}});
  // The values as stored, worked out by hand.
  ASSERT_EQ(file.substr(4 * 7 + 4 + 8, 8), "\x01\0\0\0\x02\0\0\0"sv);
  ASSERT_EQ(file.substr(4 * 7 + 4 + 2 * 160 + 4 * 192 + 4 + 8, 8), "\xFF\xFF\xFF\xFF\0\0\0\x80"sv);
  ASSERT_EQ(file.substr(file.size() - 160 + 8, 8), "\x78\x56\x34\x12\xFE\xFF\xFF\xFF"sv);
  read(file);
  ASSERT_EQ(table_->size(), 5);
  // In name order: "", "AB" (block 200, offset 488), "ab" (block 7, offset
  // 192), "ABCDEFGH", "Walking".
  expect_view(table_->record(0), empty, 255, "empty");
  expect_view(table_->record(1), ab, 7, "ab");
  expect_view(table_->record(2), cut, 200, "AB");
  expect_view(table_->record(3), eight, 200, "ABCDEFGH");
  expect_view(table_->record(4), walking, 7, "Walking");
  EXPECT_EQ(table_->record(0).name_length, 0u);
  EXPECT_EQ(table_->record(2).name_length, 2u);
  EXPECT_EQ(table_->record(3).name_length, 7u);
  EXPECT_EQ(table_->record(2).frames_per_direction, -1);
  EXPECT_EQ(table_->record(2).animation_speed, INT32_MIN);
  EXPECT_EQ(table_->record(0).frames_per_direction, 0x12345678);
  EXPECT_EQ(table_->record(0).animation_speed, -2);

  // No record outside [0, size()).
  for (const std::int64_t outside : {std::int64_t{-1}, std::int64_t{5}, INT64_MAX}) {
    const record_view v = table_->record(outside);
    EXPECT_EQ(v.name, nullptr);
    EXPECT_EQ(v.bucket, -1);
  }
}

// Equal names, however many and in whatever letter case, stand in file
// order; different names in name order.
TEST_F(BinaryTable, EqualNamesStandInFileOrder) {
  struct order_case {
    std::vector<std::string_view> names;  // records, in file order
    std::vector<int> blocks;              // the block each lies in
    std::vector<int> expected;            // record numbers in name order
  };
  const order_case cases[] = {
      {{"Zeta", "alpha", "Beta"}, {3, 200, 7}, {1, 2, 0}},
      {{"Zeta", "alpha", "Beta"}, {9, 9, 9}, {1, 2, 0}},
      {{"AAB", "A_B"}, {0, 255}, {1, 0}},
      {{"x", "abc", "ABC"}, {5, 198, 198}, {1, 2, 0}},
      {{"ABC", "x", "abc"}, {198, 5, 198}, {0, 2, 1}},
      // Blocks are walked in order: the file order of records in blocks 1,
      // 2, 3 is dup, dUp, DUP, a, b, Dup.
      {{"dup", "DUP", "b", "dUp", "a", "Dup"}, {1, 2, 3, 1, 2, 3}, {4, 2, 0, 3, 1, 5}},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    std::vector<tablegen::block> blocks;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      blocks.push_back({c.blocks[i], {test::model_record(c.names[i], static_cast<int>(i), 0)}});
    }
    read(tablegen::binary_table(blocks));
    ASSERT_EQ(table_->size(), static_cast<std::int64_t>(c.names.size()));
    std::vector<int> order;
    for (std::int64_t i = 0; i < table_->size(); ++i) {
      order.push_back(table_->record(i).frames_per_direction);
    }
    EXPECT_EQ(order, c.expected);
  }
}

// A table of the independent model: its records in the order of the model's
// text, each in the block of its name.
TEST_F(BinaryTable, ModelTablesInNameOrder) {
  for (const tablegen::table_kind kind :
       {tablegen::table_kind::sparse, tablegen::table_kind::dense, tablegen::table_kind::dups,
        tablegen::table_kind::sample}) {
    SCOPED_TRACE(tablegen::kind_name(kind));
    const tablegen::generated_table model = tablegen::generate(kind, 500, 17);
    read(test::files_of(model).binary);
    ASSERT_EQ(table_->size(), 500);
    for (std::int64_t i = 0; i < 500; ++i) {
      const tablegen::record& want = model.records[model.text_order[static_cast<std::size_t>(i)]];
      expect_view(table_->record(i), want, tablegen::name_hash(want), "line " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace quorvex
