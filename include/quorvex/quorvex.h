// quorvex: the animation table in its two forms, as a library.
//
// The binary table ("AnimData.qz") is 256 bucket blocks, each a signed 32-bit
// little-endian record count followed by that many 160-byte records; a
// record is an 8-byte name field, FramesPerDirection and AnimationSpeed
// (signed 32-bit, little-endian) and 144 FrameData bytes. The text table
// ("AnimData.txt") is a header line of 147 tab-separated column names and one
// line per record, every line ending in CR LF. The library reads and writes
// both exactly as the quorvex tool does, byte for byte, with the tool's own
// messages.
//
// Every object takes the memory it needs from the allocator it is given and
// prints only to the message sink it is given; nothing is shared between
// objects, so separate objects may be used on separate threads at once.
//
//   quorvex::binary_table binary(data, size, messages);    // bytes of AnimData.qz
//   binary.write_text(text_sink);                          // AnimData.txt, in name order
//
//   quorvex::text_table text(messages);
//   text.read(text_bytes, text_size);                      // bytes of AnimData.txt
//   text.write_binary(binary_sink);                        // AnimData.qz
//   text.report_duplicates("AnimData.qz");                 // the tool's warnings
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "quorvex/sinks.h"

namespace quorvex {

enum class status {
  ok,
  out_of_memory,  // reported on the message sink
  read_failed,    // the stream reported an error
  write_failed,   // the byte sink refused bytes
};

constexpr int bucket_count = 256;
constexpr std::size_t frame_count = 144;

// One record, as stored.
struct record_view {
  const char* name;         // the 8 bytes of the name field
  std::size_t name_length;  // bytes before the first zero byte, at most 7: the name as printed
  std::int32_t frames_per_direction;
  std::int32_t animation_speed;
  const unsigned char* frame_data;  // frame_count bytes
  int bucket;  // binary table: the block it lies in; text table: the bucket it is written to
};

// The records of a binary table, in name order (letter case of A-Z ignored;
// equal names in file order).
class binary_table {
 public:
  // Walks the bucket blocks of the `size` bytes at `data`, which must stay in
  // place, unchanged, while the table lives: records are not copied. A short
  // or malformed table gives the records that lie wholly inside it. Memory
  // that cannot be had is reported on `messages`, and complete() is false.
  binary_table(const unsigned char* data, std::int32_t size, message_sink& messages,
               allocator& memory = system_allocator());
  binary_table(const binary_table&) = delete;
  binary_table& operator=(const binary_table&) = delete;
  ~binary_table();

  bool complete() const;
  std::int32_t size() const;
  // The i-th record in name order, 0 <= i < size().
  record_view record(std::int32_t i) const;
  // Writes the text table: the header line, then one line per record.
  status write_text(byte_sink& out) const;

 private:
  struct impl;
  allocator& memory_;
  impl* impl_;
};

// The records of a text table, in the order of their lines.
class text_table {
 public:
  explicit text_table(message_sink& messages, allocator& memory = system_allocator());
  text_table(const text_table&) = delete;
  text_table& operator=(const text_table&) = delete;
  ~text_table();

  // Reads the table from bytes, or from a stream opened in binary mode and
  // positioned at the table's start (read twice, so it must be seekable).
  // One of them, once: a second read gives read_failed and changes nothing.
  status read(const unsigned char* data, std::size_t size);
  status read(std::FILE* file);

  // Records read: one per data line, unless the text does not hold one
  // record per line, when it is the smaller of the two counts below.
  std::int32_t size() const;
  std::int64_t data_lines() const;
  std::int64_t records_met() const;
  // The i-th record, 0 <= i < size(), in line order.
  record_view record(std::int32_t i) const;

  // Writes the binary table: 256 bucket blocks, each bucket's records in line
  // order.
  status write_binary(byte_sink& out) const;

  // Prints one warning for each of the first ten lines (numbered from 1, the
  // header line) that do not hold one record of 147 values, then how many
  // more there are:
  //   "warning : SHOWN line L does not hold one record of 147 values\n"
  //   "warning : SHOWN has N more lines that do not hold one record\n"
  // Nothing for a table whose every record stands on a line of its own.
  void report_misaligned_lines(const char* shown_name) const;

  // Prints one warning for each name that stands on two neighbouring lines
  // more than once: "warning : 'NAME' is present more than once in SHOWN\n".
  void report_duplicates(const char* shown_name);

 private:
  struct impl;
  allocator& memory_;
  impl* impl_;
};

}  // namespace quorvex
