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

#include "platform/threads.h"
#include "quorvex/quorvex.h"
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

// The fields of aligned records whose stored value differs from what was
// written: the first ones in file order, and how many more.
struct value_notes {
  static constexpr int most_listed = 10;
  struct note {
    std::int64_t line;
    int column;  // 0 to 146
    char written[written_number::text_room];
    std::size_t written_length;  // at most text_room
    bool written_cut;            // the field was longer than text_room
    std::int64_t stored;         // a number as stored
    char stored_name[7];         // a name as stored
    std::size_t stored_name_length;
  };
  note listed[most_listed];
  int listed_count = 0;
  std::int64_t more = 0;

  void add(const note& n) {
    if (listed_count < most_listed) {
      listed[listed_count++] = n;
    } else {
      ++more;
    }
  }
  // Adds every note of `later`, which come after these, each on line
  // `line_offset` + its own.
  void append(const value_notes& later, std::int64_t line_offset) {
    for (int i = 0; i < later.listed_count; ++i) {
      note n = later.listed[i];
      n.line += line_offset;
      add(n);
    }
    more += later.more;
  }
};

// The records read from one text table: the record buffers and the array of
// their slots, `animdata_records`, one per data line, filled in file order
// from slot 0; and what reading found. Owns the slots and the record
// buffers, all from the allocator it is given.
class record_store {
 public:
  explicit record_store(allocator& memory);
  record_store(const record_store&) = delete;
  record_store& operator=(const record_store&) = delete;
  ~record_store();

  // The filled slots, count() of them; null when there are none.
  record_buffer* const* animdata_records() const { return slots_; }
  std::int64_t count() const { return count_; }
  const text_table_shape& shape() const { return shape_; }
  const misaligned_lines& misaligned() const { return misaligned_; }
  const value_notes& values() const { return values_; }
  // False if line 1, which is skipped, is not the header line.
  bool header_found() const { return header_found_; }
  // The line each record starts on, if kept (null otherwise).
  const std::int64_t* lines() const { return lines_; }

 private:
  friend status read_text_table(byte_source&, record_store&, observer&,
                                const platform::parallel_plan&, bool);

  allocator& memory_;
  chunk_pool<record_buffer> buffers_;
  record_buffer** slots_ = nullptr;
  std::size_t slot_count_ = 0;
  std::int64_t count_ = 0;
  text_table_shape shape_;
  misaligned_lines misaligned_;
  value_notes values_;
  bool header_found_ = true;
  std::int64_t* lines_ = nullptr;
};

// Reads a text table from `in`, which must be at its start, into `store`,
// which must be new. Fills the smaller of the data lines and the records
// met; records beyond the last slot are parsed only to be counted.
// out_of_memory after telling memory_refused: records_array (the slot array,
// and the record lines with `keep_lines`) or record_buffer (a record, with
// its index); read_failed if the source reported an error or could not go
// back for the second pass. Also finds whether line 1 is the header line,
// the lines that do not hold one record, and the fields of the other
// records not stored as written.
//
// A table held in memory and large enough is read on the plan's threads at
// once, each taking a stretch of lines into buffers of its own, and kept so
// if every record stands on a line of its own (the slot array is then asked
// for after the record buffers); otherwise it is read again in one go. The
// result is the same in every case.
status read_text_table(byte_source& in, record_store& store, observer& events,
                       const platform::parallel_plan& plan, bool keep_lines = false);

}  // namespace quorvex::table
