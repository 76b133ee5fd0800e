// Reads a text table back into record buffers.
//
// Two passes over one stream: the first counts the data lines (runs of bytes
// other than CR and LF after the header line, which is skipped unread), so
// that the array of record slots is made once at its final size; the second
// parses one record per record-start byte: a name token of up to 9 more bytes
// (a 9-byte token between double quotes is a quoted 7-character name), then
// FramesPerDirection, AnimationSpeed and 144 FrameData integers. A value that
// cannot be read repeats the last value read into the same holder (0 before
// any). Nothing about the content of the file is ever reported.
#pragma once

#include <cstdint>

#include "quorvex/sinks.h"
#include "table/chunk_pool.h"
#include "table/record.h"
#include "table/scan.h"

namespace quorvex::table {

// What the two passes found: the data lines of the first and the records the
// second met up to the end of the file. They differ only for text that does
// not hold one record per line.
struct text_table_shape {
  std::int64_t data_lines = 0;
  std::int64_t records = 0;
};

enum class read_status { ok, out_of_memory, read_error };

// The lines, numbered from 1 (the header line), that hold the start of a
// record that is not one record of 147 values on a line of its own: the
// first ones in increasing order, and how many more lines there are.
struct misaligned_lines {
  static constexpr int most_listed = 10;
  std::int64_t listed[most_listed] = {};
  int listed_count = 0;
  std::int64_t more = 0;
  std::int64_t last = 0;  // the line noted last
};

struct read_options {
  unsigned threads = 1;
  std::size_t parallel_minimum_bytes = std::size_t{1} << 22;
};

// The records read from one text table: one slot per data line, filled in
// file order from slot 0. Owns the slots and the record buffers, all from
// the allocator it is given.
class text_table {
 public:
  explicit text_table(allocator& memory);
  text_table(const text_table&) = delete;
  text_table& operator=(const text_table&) = delete;
  ~text_table();

  // The filled slots, count() of them; null when there are none.
  record_buffer* const* animdata_records() const { return slots_; }
  std::int32_t count() const { return count_; }
  const text_table_shape& shape() const { return shape_; }
  const misaligned_lines& misaligned() const { return misaligned_; }

 private:
  friend read_status read_text_table(byte_source&, text_table&, message_sink&, const read_options&);

  allocator& memory_;
  chunk_pool<record_buffer> buffers_;
  record_buffer** slots_ = nullptr;
  std::size_t slot_count_ = 0;
  std::int32_t count_ = 0;
  text_table_shape shape_;
  misaligned_lines misaligned_;
};

// Reads a text table from `in`, which must be at its start, into `table`,
// which must be new. Fills the smaller of the data lines and the records
// met; records beyond the last slot are parsed only to be counted.
// out_of_memory after reporting
// "can't allocate %lli bytes for animdata_records\n" (the slot array) or
// "can't allocate %li bytes for animdata_records[%i]\n" (a record buffer);
// read_error if the source reported one.
//
// A table held in memory, of at least `parallel_minimum_bytes` after its
// header, is read by up to `threads` threads at once, each taking a stretch
// of lines into buffers of its own, and kept so if every record stands on
// a line of its own (the slot array is then asked for after the record
// buffers); otherwise it is read again in one go. The result is the same in
// every case.
read_status read_text_table(byte_source& in, text_table& table, message_sink& messages,
                            const read_options& options = {});

}  // namespace quorvex::table
