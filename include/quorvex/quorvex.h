// quorvex: the animation table in its two forms, as a library.
//
// The binary table ("AnimData.qz") is 256 bucket blocks, each a signed 32-bit
// little-endian record count followed by that many 160-byte records; a
// record is an 8-byte name field, FramesPerDirection and AnimationSpeed
// (signed 32-bit, little-endian) and 144 FrameData bytes. The text table
// ("AnimData.txt") is a header line of 147 tab-separated column names and one
// line per record, in name order, every line ending in CR LF.
//
// The library converts between the two exactly as the quorvex tool does,
// byte for byte; the tool is one more client of this header. It prints
// nothing: what a conversion has to say (memory refused, lines that do not
// hold one record, duplicated names, the count) reaches the caller's
// `observer` as typed events, in the order the tool prints them. It keeps no
// global state and ends no process; separate objects may be used on separate
// threads at once. Each call runs on the calling thread, and a large table is
// spread over up to `options::threads` threads of the library's own, which
// have all ended when the call returns.
//
//   quorvex::binary_to_text(bytes, size, output, events);   // AnimData.qz -> text
//   quorvex::text_to_binary(bytes, size, output, events);   // AnimData.txt -> binary
//
// or, step by step, with the tables themselves:
//
//   quorvex::binary_table binary(bytes, size, events);      // records in name order
//   quorvex::text_table text(events);                       // records in line order
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "quorvex/sinks.h"

namespace quorvex {

// How a call ended. Every result of this type must be looked at.
enum class [[nodiscard]] status{
    ok,
    empty_input,               // a binary table of 0 bytes: nothing to convert, nothing written
    out_of_memory,             // told as memory_refused events; nothing written
    read_failed,               // the input stream reported an error, or a table was read twice
    cannot_open_output,        // output::open() gave no sink; nothing written
    write_failed,              // the sink refused bytes or output::commit() failed
    lines_and_records_differ,  // a text that does not hold one record per line: not converted
    too_many_records,          // a text whose binary table could not be read back: not converted
};

// The most records a binary table may hold: 1,024 + 160 bytes a record stay
// below 2 GiB, the largest binary table the tool reads.
constexpr std::int64_t most_records = 13421766;

constexpr int bucket_count = 256;
constexpr std::size_t name_size = 8;      // bytes of the name field
constexpr std::size_t frame_count = 144;  // FrameData bytes of a record
constexpr int column_count = 147;         // CofName, the two 32-bit fields, FrameData000-143

// The name of column `column` (0 to 146) as the header line spells it:
// "CofName", "FramesPerDirection", "AnimationSpeed", "FrameData000" ...
// "FrameData143"; null for any other number.
const char* column_name(int column);

// Names. A name is the bytes of an 8-byte name field up to its first zero
// byte; A-Z and a-z are the same letters and no other byte has a case.
//
// Name order: negative, zero or positive as the name of `a` sorts before,
// with or after the name of `b` (bytes unsigned, A-Z folded to a-z).
int compare_names(const char* a, const char* b);
// A key that orders as compare_names does: equal keys, equal names.
std::uint64_t name_key(const char* name_field);
// The bucket 0..255 of a name field: the low 8 bits of the sum of its first
// 7 bytes, a-z counted as A-Z.
int name_hash(const char* name_field);

// One record, as stored. Valid while its table lives.
struct record_view {
  const char* name = nullptr;   // the 8 bytes of the name field
  std::size_t name_length = 0;  // bytes before the first zero byte, at most 7: the name as printed
  std::int32_t frames_per_direction = 0;
  std::int32_t animation_speed = 0;
  const unsigned char* frame_data = nullptr;  // frame_count bytes
  int bucket = -1;  // binary table: the block it lies in; text table: the bucket it is written to
  std::int64_t line = 0;  // text table read with options::keep_lines: the line it starts on
};

// A field of an aligned record whose stored value differs from what was
// written: a name of more than 7 characters, or a number out of its
// column's range or written in octal.
struct value_note {
  std::int64_t line;    // the line, numbered from 1 (the header line)
  int column;           // 0 to 146, as column_name() names them
  const char* written;  // the field as written: the whole name token (up to a
                        // zero byte), or the sign, prefix and digits of a
                        // number, at most 24 bytes
  std::size_t written_length;
  bool written_cut;                // the number took more than 24 bytes
  std::int64_t stored;             // column 1 and up: the number as stored, as the text shows it
  const char* stored_name;         // column 0: the name as stored (stored_name_length bytes)
  std::size_t stored_name_length;  // 0 for the other columns
};
// The pointers of a value_note are valid during the call that gives it.

// What memory was refused for, with the names the tool gives each.
enum class allocation {
  hash_node,          // one record of a binary table; `name` and `bucket` say which
  sorted_name_index,  // the name order of a binary table
  records_array,      // the record slots of a text table, one per data line
  record_buffer,      // one record of a text table; `index` says which
};

struct memory_refusal {
  allocation what;
  std::int64_t bytes;          // the size asked for
  const char* name = nullptr;  // hash_node: the record's name field
  int bucket = -1;             // hash_node: its block
  std::int64_t index = -1;     // record_buffer: the records made before it
};

// Receives the events of a conversion, in the order the tool prints them.
// Every call has a default that ignores it.
class observer {
 public:
  virtual ~observer() = default;
  // Memory could not be had; the call then ends with out_of_memory, except
  // for a hash_node, whose record is left out while the others are read
  // (and a conversion then writes nothing).
  virtual void memory_refused(const memory_refusal&) {}
  // A conversion wrote and committed its output: `records` records.
  virtual void converted(std::int64_t /*records*/) {}
  // Text table: the first pass found `lines` data lines, the second met
  // `records` records; they differ only for a text that does not hold one
  // record per line, which is not converted.
  virtual void lines_and_records_differ(std::int64_t /*lines*/, std::int64_t /*records*/) {}
  // Text table: more records than a binary table may hold; not converted.
  virtual void too_many_records(std::int64_t /*records*/) {}
  // Text table: line 1, skipped, is not the header line (CofName, in any
  // case of its letters, maybe between double quotes, maybe after a UTF-8
  // byte-order mark).
  virtual void header_line_missing() {}
  // Text table: line `line` (the header line is 1) holds the start of a
  // record that is not one record of 147 values on a line of its own. The
  // first ten such lines, in increasing order, then how many more there are.
  virtual void line_not_one_record(std::int64_t /*line*/) {}
  virtual void more_lines_not_one_record(std::int64_t /*count*/) {}
  // Text table: the first ten fields not stored as written, in file order,
  // then how many more there are.
  virtual void value_not_stored_as_written(const value_note&) {}
  virtual void more_values_not_stored_as_written(std::int64_t /*count*/) {}
  // Text table: a name that stands on two neighbouring lines, once per name,
  // spelled as the first record of its first such pair.
  virtual void duplicate_name(const record_view& /*first*/) {}
  // The tool makes what it has printed visible at this point.
  virtual void flush() {}
};

struct options {
  // Threads a large table may be spread over (1 to 64; 0 counts as 1).
  unsigned threads = 1;
  // Where memory comes from; null for system_allocator().
  allocator* memory = nullptr;
  // Spread even small tables over the threads, which large tables alone
  // need: for tests of the parallel paths. The bytes are the same.
  bool split_small_tables = false;
  // Text table: keep the line each record starts on (record_view::line),
  // 8 bytes a record; such a table is read on one thread.
  bool keep_lines = false;
};

// Where a conversion's output goes. A conversion opens it only once it
// knows it can write a whole table, writes every byte into the sink, and
// then commits it; if it returns without committing, the output is
// abandoned and must leave no trace.
class output {
 public:
  virtual ~output() = default;
  // The sink for the bytes, or null if the output cannot be opened.
  virtual byte_sink* open() = 0;
  // Every byte has been written: false if the output could not be finished.
  [[nodiscard]] virtual bool commit() = 0;
};

// Converts the `size` bytes of a binary table into the text table: reads
// its records (a short or malformed table gives the records that lie wholly
// inside it), then writes the header line and one line per record in name
// order (equal names in file order) into `out`, and tells converted().
// empty_input for 0 bytes; out_of_memory if a record or the index could
// not be had (nothing is written then); cannot_open_output, write_failed.
status binary_to_text(const unsigned char* data, std::size_t size, output& out, observer& events,
                      const options& how = {});

// Converts a text table into the binary table. Reads its records; a text
// whose data lines and records differ (lines that do not hold one record
// each) is not converted: lines_and_records_differ(), then the header and
// line events, and that status; nor is one of more than most_records
// records: too_many_records(), the same events, and that status. Otherwise
// writes the 256 bucket blocks (each bucket's records in line order) into
// `out`, then tells converted(), the header, line and value events, flush(),
// the duplicated names and flush() again. The text is `size` bytes of
// memory, or a stream opened in binary mode at the table's start and
// seekable (it is read twice); it is read whole before `out` is opened, and
// not after, so a caller may let it go then. Also out_of_memory (nothing is written),
// read_failed (a stream error, or a null stream), cannot_open_output,
// write_failed.
status text_to_binary(const unsigned char* data, std::size_t size, output& out, observer& events,
                      const options& how = {});
status text_to_binary(std::FILE* file, output& out, observer& events, const options& how = {});

// The records of a binary table, in name order (equal names in file order).
class binary_table {
 public:
  // Reads the `size` bytes at `data`, which must stay in place, unchanged,
  // while the table lives: records are not copied. Memory refused is told
  // to `events`, and status() is then out_of_memory.
  binary_table(const unsigned char* data, std::size_t size, observer& events,
               const options& how = {});
  binary_table(const binary_table&) = delete;
  binary_table& operator=(const binary_table&) = delete;
  ~binary_table();

  // ok, or out_of_memory when a record or the index could not be had.
  status state() const;
  std::int64_t size() const;
  // The i-th record in name order; an empty record_view (name null, bucket
  // -1) for i outside [0, size()).
  record_view record(std::int64_t i) const;
  // Writes the text table: the header line, then one line per record.
  // write_failed if the sink refused bytes.
  status write_text(byte_sink& out) const;

 private:
  struct impl;
  impl& self() const;
  alignas(8) unsigned char storage_[128];
};

// The records of a text table, in the order of their lines.
class text_table {
 public:
  explicit text_table(observer& events, const options& how = {});
  text_table(const text_table&) = delete;
  text_table& operator=(const text_table&) = delete;
  ~text_table();

  // Reads the table once, from bytes or from a stream as text_to_binary
  // does: ok, out_of_memory (told to the observer), read_failed (a stream
  // error, a null stream, or a second read, which changes nothing).
  status read(const unsigned char* data, std::size_t size);
  status read(std::FILE* file);

  // Records read: one per data line, unless the text does not hold one
  // record per line, when it is the smaller of the two counts below.
  std::int64_t size() const;
  std::int64_t data_lines() const;
  std::int64_t records_met() const;
  // The i-th record in line order, bucket = its name_hash; an empty
  // record_view (name null, bucket -1) for i outside [0, size()).
  record_view record(std::int64_t i) const;

  // Writes the binary table: 256 bucket blocks, each bucket's records in
  // line order. write_failed if the sink refused bytes.
  status write_binary(byte_sink& out) const;

  // Tell what reading found, each kind once per call, in this order as the
  // tool prints them: header_line_missing() if line 1 is not the header
  // line; the lines that do not hold one record; the fields of the other
  // records not stored as written.
  void report_header() const;
  void report_lines() const;
  void report_values() const;
  // Tells each name that stands on two neighbouring lines, once, in the
  // order of its first such pair. Changes nothing: a second call tells the
  // same names again.
  void report_duplicates() const;

 private:
  struct impl;
  impl& self() const;
  alignas(8) unsigned char storage_[2048];
};

}  // namespace quorvex
