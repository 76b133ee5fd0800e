// Any bytes as the text table "AnimData.txt": read into records, written as
// a binary table, then searched for duplicated names.
//
// The records are checked against a plain reading of the text, one byte at a
// time, that follows the rules of the format step by step (the name token of
// up to 10 bytes with its quoted forms, the integer read with its bases, its
// modulo 2^32 and its failed reads that keep the holder's value). The reader
// keeps min(data lines, records met) records, notes the lines that hold the
// start of a record that is not one record of 147 values on a line of its
// own, and whether line 1 is the header line. The binary table is the
// model's table of those records, each in its bucket's block in text order,
// whether the writer groups them in one pass or, without memory, in one pass
// per bucket. The duplicated names are the model's, with or without memory
// for the report.
//
// The same text is read through the public text_table, by the reader in
// parts on several threads, and through a file with a window chosen from the
// input (1 to 97 bytes, or the default), so that refilling and the seek back
// to the first data line are crossed at every position; each must give the
// same records.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/out_stream.h"
#include "platform/threads.h"
#include "quorvex/quorvex.h"
#include "table/binary_table.h"
#include "table/scan.h"
#include "table/text_reader.h"

namespace {

using namespace quorvex;
namespace model = fuzz::model;

// --- The reading of the text, step by step --------------------------------

bool white(int c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}
bool line_end(int c) {
  return c == '\r' || c == '\n';
}

struct cursor {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos = 0;
  int peek() const { return pos < size ? data[pos] : -1; }
  int get() { return pos < size ? data[pos++] : -1; }
};

// "%9s" into dest: skip white space, take up to 9 other bytes and a zero
// byte; nothing stored if the text ends first. Returns the bytes taken.
std::size_t read_name_token(cursor& in, char* dest) {
  while (in.peek() != -1 && white(in.peek())) ++in.pos;
  std::size_t n = 0;
  while (n < 9 && in.peek() != -1 && !white(in.peek())) dest[n++] = static_cast<char>(in.get());
  if (n > 0) dest[n] = 0;
  return n;
}

// The 7 name bytes of a token of n bytes (the record-start byte and what the
// token read took), zero-filled: between double quotes that open and close
// the token, the bytes between them, at most 7; otherwise the token's first
// 7 bytes, or bytes 1 to 7 when bytes 0 and 8 are quotes (a quoted 7-byte
// name with more after it).
void name_of_token(const char* token, std::size_t n, unsigned char* name) {
  if (n >= 2 && token[0] == '"' && token[n - 1] == '"') {
    std::memcpy(name, token + 1, std::min<std::size_t>(n - 2, 7));
  } else {
    std::memcpy(name, (token[0] == '"' && token[8] == '"') ? token + 1 : token, 7);
  }
}

// "%li" / "%i" as the format reads them. True if a digit was taken.
bool read_value(cursor& in, std::int32_t& holder) {
  while (in.peek() != -1 && white(in.peek())) ++in.pos;
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  std::uint32_t base = 10;
  bool digits = false;
  if (in.peek() == '0') {
    ++in.pos;
    if (in.peek() == 'x' || in.peek() == 'X') {
      ++in.pos;
      base = 16;
    } else {
      base = 8;
      digits = true;
    }
  }
  std::uint32_t value = 0;
  for (;;) {
    const int c = in.peek();
    std::uint32_t d = 99;
    if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
    if (d >= base) break;
    value = value * base + d;
    digits = true;
    ++in.pos;
  }
  if (!digits) return false;
  if (negative) value = 0u - value;
  holder = static_cast<std::int32_t>(value);
  return true;
}

struct expected_table {
  std::int64_t data_lines = 0;
  std::int64_t records = 0;
  std::vector<model::record> kept;  // the first min(data_lines, records)
  // The lines that hold the start of a record that is not one record of 147
  // values on a line of its own, each once, in increasing order.
  std::vector<std::int64_t> misaligned;
  // Line 1 is the header line, or there is no line 1.
  bool header = true;
};

// Line 1 is the header line when its first field (the bytes before the
// first tab, space, CR or LF), after a UTF-8 byte-order mark at the very
// start, is CofName, or CofName between double quotes, in any letter case.
bool header_line(const unsigned char* data, std::size_t size) {
  std::size_t from = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) from = 3;
  std::size_t to = from;
  while (to < size && data[to] != '\t' && data[to] != ' ' && !line_end(data[to])) ++to;
  std::string field(reinterpret_cast<const char*>(data) + from, to - from);
  for (char& c : field) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return field == "cofname" || field == "\"cofname\"";
}

// The number of the line that byte `pos` lies on, the header line being 1:
// one more than the line ends before it, CR LF counting as one.
std::int64_t line_of(const unsigned char* data, std::size_t pos) {
  std::int64_t line = 1;
  for (std::size_t i = 0; i < pos; ++i) {
    line += data[i] == '\r' || (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'));
  }
  return line;
}

expected_table read_as_described(const unsigned char* data, std::size_t size) {
  expected_table t;
  if (size > 0) t.header = header_line(data, size);
  cursor in{data, size};
  // The header line, then the run of line ends after it.
  int c;
  do c = in.get();
  while (c != -1 && !line_end(c));
  while (line_end(c)) c = in.get();
  if (c == -1) return t;

  // Data lines: maximal runs of bytes other than CR and LF.
  for (std::size_t i = in.pos - 1; i < size; ++i) {
    t.data_lines += !line_end(data[i]) && (i == in.pos - 1 || line_end(data[i - 1]));
  }

  std::int32_t long_holder = 0;
  std::int32_t frame_holder = 0;
  for (;;) {
    const std::size_t start = in.pos - 1;
    // The record-start byte is the first of its line.
    const bool starts_line = line_end(data[start - 1]);
    model::record r;
    char token[11] = {};
    token[0] = static_cast<char>(c);
    name_of_token(token, 1 + read_name_token(in, token + 1), r.bytes.data());
    bool all_read = read_value(in, long_holder);
    model::store_le32(r.bytes.data() + 8, long_holder);
    all_read &= read_value(in, long_holder);
    model::store_le32(r.bytes.data() + 12, long_holder);
    for (std::size_t j = 0; j < model::frame_count; ++j) {
      all_read &= read_value(in, frame_holder);
      r.bytes[model::frame_offset + j] = static_cast<unsigned char>(frame_holder);
    }
    if (t.records < t.data_lines) t.kept.push_back(r);
    ++t.records;

    // Aligned: it starts a line, holds no line end, took a number at every
    // read and ends its line (or the text).
    const bool within_line = std::none_of(data + start, data + in.pos, line_end);
    const std::size_t end = in.pos;
    do c = in.get();
    while (line_end(c));
    const bool ends_line = c == -1 || in.pos - 1 > end;
    if (!(starts_line && within_line && all_read && ends_line)) {
      const std::int64_t line = line_of(data, start);
      if (t.misaligned.empty() || t.misaligned.back() != line) t.misaligned.push_back(line);
    }
    if (c == -1) return t;
  }
}

// --- The checks ------------------------------------------------------------

// The records read by the reader, each with its name's bucket in the bucket
// byte, and what reading found.
void check_store(const table::record_store& store, status result, const expected_table& expected) {
  FUZZ_CHECK(result == status::ok);
  FUZZ_CHECK(store.shape().data_lines == expected.data_lines);
  FUZZ_CHECK(store.shape().records == expected.records);
  FUZZ_CHECK(store.header_found() == expected.header);
  FUZZ_CHECK(static_cast<std::size_t>(store.count()) == expected.kept.size());
  // No data lines: the slot array is empty and may be absent.
  FUZZ_CHECK(store.animdata_records() != nullptr || expected.data_lines == 0);
  for (std::int64_t i = 0; i < store.count(); ++i) {
    const table::record_buffer* r = store.animdata_records()[i];
    const model::record& e = expected.kept[static_cast<std::size_t>(i)];
    FUZZ_CHECK(r != nullptr);
    FUZZ_CHECK(std::memcmp(&r->record, e.bytes.data(), model::record_size) == 0);
    FUZZ_CHECK(r->bucket == model::name_hash(e));
  }
  // The first lines that do not hold one record, and how many more.
  const table::misaligned_lines& misaligned = store.misaligned();
  const std::size_t listed =
      std::min<std::size_t>(expected.misaligned.size(), table::misaligned_lines::most_listed);
  FUZZ_CHECK(static_cast<std::size_t>(misaligned.listed_count) == listed);
  for (std::size_t i = 0; i < listed; ++i) {
    FUZZ_CHECK(misaligned.listed[i] == expected.misaligned[i]);
  }
  FUZZ_CHECK(static_cast<std::size_t>(misaligned.more) == expected.misaligned.size() - listed);
}

// The same through the public table: its records, counts and events.
void check_public_table(const text_table& table, fuzz::event_log& events,
                        const expected_table& expected) {
  FUZZ_CHECK(table.data_lines() == expected.data_lines);
  FUZZ_CHECK(table.records_met() == expected.records);
  FUZZ_CHECK(static_cast<std::size_t>(table.size()) == expected.kept.size());
  for (std::int64_t i = 0; i < table.size(); ++i) {
    fuzz::check_record(table.record(i), expected.kept[static_cast<std::size_t>(i)]);
  }
  events.clear();
  table.report_header();
  table.report_lines();
  FUZZ_CHECK(events.headers_missing() == (expected.header ? 0 : 1));
  const std::size_t listed =
      std::min<std::size_t>(expected.misaligned.size(), table::misaligned_lines::most_listed);
  FUZZ_CHECK(events.lines() == std::vector<std::int64_t>(expected.misaligned.begin(),
                                                         expected.misaligned.begin() + listed));
  FUZZ_CHECK(static_cast<std::size_t>(events.more_lines()) == expected.misaligned.size() - listed);
  FUZZ_CHECK(events.others() == 0);
}

// A number drawn from the whole input, so that any change to it may change
// the draw.
std::size_t draw(const unsigned char* data, std::size_t size) {
  std::size_t sum = size;
  for (std::size_t i = 0; i < size; ++i) sum = sum * 31 + data[i];
  return sum;
}

// The window of the file read: 1 to 97 bytes, or now and then the default.
std::size_t window_for(std::size_t drawn) {
  const std::size_t pick = drawn % 104;
  return pick < 97 ? pick + 1 : table::byte_source::default_capacity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const expected_table expected = read_as_described(data, size);
  fuzz::test_allocator memory;
  fuzz::event_log events;
  const std::size_t drawn = draw(data, size);

  {
    table::record_store store(memory);
    table::byte_source in(data, size);
    check_store(store, table::read_text_table(in, store, events, platform::parallel_plan()),
                expected);
  }

  // Again in memory, split into 2 to 5 parts read on threads of their own
  // however small the text: kept if every record is aligned, read again in
  // one go otherwise.
  {
    table::record_store store(memory);
    table::byte_source in(data, size);
    const platform::parallel_plan parts(2 + static_cast<unsigned>(drawn / 104 % 4), true);
    check_store(store, table::read_text_table(in, store, events, parts), expected);
  }

  // Again through a file, a few bytes at a time.
  if (size > 0) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    FUZZ_CHECK(file != nullptr);
    {
      table::record_store store(memory);
      table::byte_source in(file, memory, window_for(drawn));
      check_store(store, table::read_text_table(in, store, events, platform::parallel_plan()),
                  expected);
    }
    std::fclose(file);
  }
  FUZZ_CHECK(events.others() == 0);

  // The public table: its records, its binary table, grouped in one pass
  // and, without memory, bucket by bucket; its duplicated names, with and
  // without memory for the report.
  fuzz::test_allocator table_memory;
  options how;
  how.memory = &table_memory;
  text_table table(events, how);
  FUZZ_CHECK(table.read(data, size) == status::ok);
  check_public_table(table, events, expected);

  const std::string binary = model::bucketed_binary_table(expected.kept);
  fuzz::vector_sink grouped;
  FUZZ_CHECK(table.write_binary(grouped) == status::ok);
  FUZZ_CHECK(grouped.bytes() == binary);
  const std::vector<fuzz::told_name> names = fuzz::expected_names(expected.kept);
  events.clear();
  table.report_duplicates();
  FUZZ_CHECK(events.names() == names);

  table_memory.grant(0);
  fuzz::vector_sink by_bucket;
  FUZZ_CHECK(table.write_binary(by_bucket) == status::ok);
  FUZZ_CHECK(by_bucket.bytes() == binary);
  events.clear();
  table.report_duplicates();
  FUZZ_CHECK(events.names() == names);
  FUZZ_CHECK(events.others() == 0);
  return 0;
}
