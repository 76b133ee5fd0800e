// Any bytes as the text table "AnimData.txt": read into record buffers,
// written as a binary table, then searched for duplicate names.
//
// The records are checked against a plain reading of the text, one byte at a
// time, that follows the rules of the format step by step (the name token of
// up to 10 bytes with its quoted forms, the integer read with its bases, its
// modulo 2^32 and its failed reads that keep the holder's value). The reader
// keeps min(data lines, records met) records, and notes the lines that hold
// the start of a record that is not one record of 147 values on a line of
// its own. The binary table is the
// model's table of those records, each in its bucket's block in text order,
// whether the writer groups them in one pass or, without memory, in one pass
// per bucket. The duplicate warnings are the model's, and the flags left in
// the bucket bytes are those of the report done literally, with or without
// memory for the set of names warned about.
//
// The same text is also read in parts on several threads, and through a
// file with a window chosen from the input (1 to 97 bytes, or the default),
// so that refilling and the seek back to the first data line are crossed at
// every position; each must give the same records.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/text_to_binary.h"
#include "fuzz_support.h"
#include "platform/out_stream.h"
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
};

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

// The duplicate report done literally: for each neighbouring pair with equal
// names whose first record is not flagged yet, flag it and every later
// record of that name.
std::vector<unsigned char> duplicate_flags(const std::vector<model::record>& records) {
  std::vector<unsigned char> flag(records.size(), 0);
  for (std::size_t k = 1; k < records.size(); ++k) {
    if (flag[k - 1] != 0 || model::compare_names(records[k - 1], records[k]) != 0) continue;
    flag[k - 1] = 1;
    for (std::size_t j = k; j < records.size(); ++j) {
      if (model::compare_names(records[k - 1], records[j]) == 0) flag[j] = 1;
    }
  }
  return flag;
}

// --- The checks ------------------------------------------------------------

// The records read, each with its name's bucket in the bucket byte.
void check_records(const table::text_table& table, table::read_status status,
                   const expected_table& expected) {
  FUZZ_CHECK(status == table::read_status::ok);
  FUZZ_CHECK(table.shape().data_lines == expected.data_lines);
  FUZZ_CHECK(table.shape().records == expected.records);
  FUZZ_CHECK(static_cast<std::size_t>(table.count()) == expected.kept.size());
  // No data lines: the slot array is empty and may be absent.
  FUZZ_CHECK(table.animdata_records() != nullptr || expected.data_lines == 0);
  for (std::int32_t i = 0; i < table.count(); ++i) {
    const table::record_buffer* r = table.animdata_records()[i];
    const model::record& e = expected.kept[static_cast<std::size_t>(i)];
    FUZZ_CHECK(r != nullptr);
    FUZZ_CHECK(std::memcmp(&r->record, e.bytes.data(), model::record_size) == 0);
    FUZZ_CHECK(r->bucket == model::name_hash(e));
  }
  // The first lines that do not hold one record, and how many more.
  const table::misaligned_lines& misaligned = table.misaligned();
  const std::size_t listed =
      std::min<std::size_t>(expected.misaligned.size(), table::misaligned_lines::most_listed);
  FUZZ_CHECK(static_cast<std::size_t>(misaligned.listed_count) == listed);
  for (std::size_t i = 0; i < listed; ++i) {
    FUZZ_CHECK(misaligned.listed[i] == expected.misaligned[i]);
  }
  FUZZ_CHECK(static_cast<std::size_t>(misaligned.more) == expected.misaligned.size() - listed);
}

std::string binary_table_of(const table::text_table& table, allocator& memory) {
  fuzz::vector_sink sink;
  platform::out_stream out(sink, platform::line_ends::binary, memory);
  table::write_binary_table(out, table.animdata_records(), table.count(), memory);
  FUZZ_CHECK(out.flush());
  return sink.bytes();
}

// Runs the duplicate report and checks its warnings and the flags it leaves.
void check_duplicates(const table::text_table& table, allocator& memory,
                      const std::string& warnings, const std::vector<unsigned char>& flags) {
  fuzz::message_capture messages;
  convert::report_duplicates(table.animdata_records(), table.count(), "AnimData.qz", memory,
                             messages);
  FUZZ_CHECK(messages.text() == warnings);
  for (std::int32_t i = 0; i < table.count(); ++i) {
    FUZZ_CHECK(table.animdata_records()[i]->bucket == flags[static_cast<std::size_t>(i)]);
  }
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
  fuzz::test_allocator none(0);
  fuzz::message_capture messages;

  const std::size_t drawn = draw(data, size);

  table::text_table records(memory);
  {
    table::byte_source in(data, size);
    check_records(records, table::read_text_table(in, records, messages), expected);
  }

  // Again in memory, split into 2 to 5 parts read on threads of their own
  // however small the table: kept if every record is aligned, read again in
  // one go otherwise.
  {
    table::read_options options;
    options.threads = 2 + static_cast<unsigned>(drawn / 104 % 4);
    options.parallel_minimum_bytes = 0;
    table::text_table in_parts(memory);
    table::byte_source in(data, size);
    check_records(in_parts, table::read_text_table(in, in_parts, messages, options), expected);
  }

  // Again through a file, a few bytes at a time.
  if (size > 0) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    FUZZ_CHECK(file != nullptr);
    table::text_table from_file(memory);
    {
      table::byte_source in(file, memory, window_for(drawn));
      check_records(from_file, table::read_text_table(in, from_file, messages), expected);
    }
    std::fclose(file);
  }
  FUZZ_CHECK(messages.text().empty());

  // The binary table, grouped in one pass and, without memory, bucket by
  // bucket. Before the duplicate report, which turns the bucket bytes into
  // flags.
  const std::string binary = model::bucketed_binary_table(expected.kept);
  FUZZ_CHECK(binary_table_of(records, memory) == binary);
  FUZZ_CHECK(binary_table_of(records, none) == binary);

  const std::string warnings = fuzz::expected_warnings(expected.kept);
  const std::vector<unsigned char> flags = duplicate_flags(expected.kept);
  check_duplicates(records, memory, warnings, flags);
  check_duplicates(records, none, warnings, flags);
  return 0;
}
