#include "table/text_reader.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/memory.h"
#include "platform/threads.h"

namespace quorvex::table {

namespace {

// Record buffers are carved out of chunks of up to 65,536 records, so that
// records of neighbouring lines lie next to each other.
constexpr std::size_t records_per_chunk = 65536;

// The name of a record from its name token: the record-start byte followed
// by the `n` - 1 bytes the token read took. A token that begins and ends
// with a double quote gives the bytes between the quotes, at most 7, as a
// spreadsheet writes a text cell. Otherwise the first 7 bytes of the token
// (cleared for every record, so nothing of an earlier line reaches this
// one), unless bytes 0 and 8 are quotes: the quoted form of a 7-byte name
// followed by more.
void take_name(const char* token, std::size_t n, char* name) {
  if (n >= 2 && token[0] == '"' && token[n - 1] == '"') {
    std::memcpy(name, token + 1, n - 2 < 7 ? n - 2 : 7);
    return;
  }
  const char* from = (token[0] == '"' && token[8] == '"') ? token + 1 : token;
  std::memcpy(name, from, 7);
}

// Parses one record whose record-start byte has been read already. True if
// every one of its 146 integer reads took a number.
bool parse_record(byte_source& in, int start, record_buffer& r, std::int32_t& long_holder,
                  std::int32_t& frame_holder) {
  char token[11] = {};
  token[0] = static_cast<char>(start);
  const std::size_t taken = read_token(in, token + 1, 9);
  take_name(token, 1 + taken, r.record.CofName);
  r.bucket = name_hash(r.record.CofName);

  // The 146 values, read straight from the buffer while it holds enough;
  // the cursor lives in a register, and the byte source is brought up to
  // date only where a value must be read byte by byte.
  const unsigned char* p = in.data();
  const unsigned char* end = in.data_end();
  bool all_read = true;
  // A read that fails without taking a byte leaves the next read at the same
  // byte, where it fails too: the rest of the record then repeats the
  // holders without reading.
  bool stuck = false;
  const auto next_value = [&](std::int32_t& holder) {
    if (stuck) return;
    if (end - p >= plain_integer_window) {
      if (const unsigned char* after = scan_plain_integer(p, holder)) {
        p = after;
        return;
      }
    }
    in.consume_to(p);
    const std::int64_t before = in.offset();
    if (!read_integer_slowly(in, holder)) {
      all_read = false;
      stuck = in.offset() == before;
    }
    p = in.data();
    end = in.data_end();
  };
  next_value(long_holder);
  store_le32(r.record.FramesPerDirection, long_holder);
  next_value(long_holder);
  store_le32(r.record.AnimationSpeed, long_holder);
  for (std::size_t j = 0; j < frame_count;) {
    if (stuck) {
      std::memset(r.record.FrameData + j, static_cast<unsigned char>(frame_holder),
                  frame_count - j);
      break;
    }
    j += scan_tabbed_bytes(p, end, r.record.FrameData + j, frame_count - j, frame_holder);
    if (j == frame_count) break;
    next_value(frame_holder);
    r.record.FrameData[j++] = static_cast<unsigned char>(frame_holder);
  }
  in.consume_to(p);
  return all_read;
}

// The two holders of the integer reads: every read of a FramesPerDirection
// or AnimationSpeed goes into the first, every FrameData read into the
// second, and a read that fails leaves its holder as it was.
struct holders {
  std::int32_t long_value = 0;
  std::int32_t frame_value = 0;
};

// How one record read ended: the record-start byte of the next (or
// end_of_data), whether the record was aligned, the line ends passed before
// it began, and whether the next record starts a line.
struct record_end {
  int next;
  bool aligned;
  std::int64_t line_ends_before;
  bool next_starts_line;
};

// Reads the record whose record-start byte `start` has just been read into
// `r`, then the line ends after it, and tells whether it was aligned: one
// record of 147 values on a line of its own, that is, it started a line
// (`starts_line`), no line end lies inside it, every one of its reads took a
// number, and a line end (or the end of the data) follows it. This is the
// one place that decides it, for both ways of reading.
record_end read_one_record(byte_source& in, int start, bool starts_line, record_buffer& r,
                           holders& h) {
  const std::int64_t before = in.line_ends();
  const bool all_read = parse_record(in, start, r, h.long_value, h.frame_value);
  const std::int64_t after = in.line_ends();
  const int next = in.get_after_line_ends();
  const bool ends_line = in.line_ends() != after || next == end_of_data;
  // The next record starts a line if a line end comes right before it,
  // passed here or by a read of this record that failed.
  const bool next_starts_line = next != end_of_data && in.line_start() == in.offset() - 1;
  return {next, starts_line && ends_line && all_read && after == before, before, next_starts_line};
}

// Keeps the lines that hold the start of a record that is not aligned:
// each line once, the first ones by number, then how many more.
void note_misaligned(misaligned_lines& lines, std::int64_t line) {
  if (line == lines.last) return;
  lines.last = line;
  if (lines.listed_count < misaligned_lines::most_listed) {
    lines.listed[lines.listed_count++] = line;
  } else {
    ++lines.more;
  }
}

using platform::most_threads;
using platform::run_on_threads;

// Text after the header smaller than this is read on one thread.
constexpr std::size_t parallel_minimum_bytes = std::size_t{1} << 22;

// One stretch of the data lines, read on a thread of its own into a pool
// of its own: it begins at the start of a line.
struct text_part {
  const unsigned char* begin;
  const unsigned char* end;
  std::int64_t records;
  bool aligned;
};

// Splits [first, end), which begins at the start of a line, into `count`
// parts that each begin at the start of a line (a part may be empty).
void split_parts(const unsigned char* first, const unsigned char* end, unsigned count,
                 text_part* parts) {
  const auto size = static_cast<std::size_t>(end - first);
  const unsigned char* begin = first;
  for (unsigned k = 0; k < count; ++k) {
    const unsigned char* p = first + platform::parallel_plan::share(size, k + 1, count);
    if (p < begin) p = begin;
    while (p < end && !is_line_end(*p)) ++p;
    while (p < end && is_line_end(*p)) ++p;
    parts[k] = {begin, p, 0, true};
    begin = p;
  }
}

// Reads the records of one part as if each were aligned, from fresh holders,
// which matters only for reads that fail, each into a buffer from `pool`.
// Stops at the first record that is not aligned, or whose buffer cannot be
// had, and marks the part so: only a table whose every record is aligned is
// read this way, and every record then begins at the start of its line, as
// it would when read in one go. Then each line start of the part begins a
// record, and the part holds as many records as data lines. The part is read
// as if it were all there is; a part other than the last ends in line ends,
// so an aligned record cannot end at its end without them.
void read_part(text_part& part, chunk_pool<record_buffer>& pool) {
  if (part.begin == part.end) return;
  byte_source in(part.begin, static_cast<std::size_t>(part.end - part.begin));
  holders h;
  for (int c = in.get(); c != end_of_data; ++part.records) {
    record_buffer* r = pool.allocate();
    if (r == nullptr) {
      part.aligned = false;
      return;
    }
    std::memset(r, 0, sizeof *r);
    const record_end end = read_one_record(in, c, true, *r, h);
    if (!end.aligned) {
      part.aligned = false;
      return;
    }
    c = end.next;
  }
}

}  // namespace

record_store::record_store(allocator& memory)
    : memory_(memory), buffers_(memory, records_per_chunk) {}

record_store::~record_store() {
  platform::deallocate_array(memory_, slots_, slot_count_);
}

status read_text_table(byte_source& in, record_store& table, observer& events,
                       const platform::parallel_plan& plan) {
  text_table_shape& shape = table.shape_;
  // First pass: skip the header line, then the line ends after it; the byte
  // after them starts the first data line.
  int c;
  do c = in.get();
  while (c != end_of_data && !is_line_end(c));
  // Line ends after the header, for the numbers of the lines that follow.
  std::int64_t header_line_ends = 0;
  for (bool after_cr = false; is_line_end(c); c = in.get()) {
    header_line_ends += !(after_cr && c == '\n');
    after_cr = c == '\r';
  }
  const int first_start = c;
  const std::int64_t resume = in.offset();
  // The slot array of `lines` records; false, having said so, if it cannot
  // be had. Records are counted in 32 bits, as in the binary table: more
  // lines than that are memory that cannot be had.
  const auto make_slots = [&](std::int64_t lines) {
    if (lines <= INT32_MAX) {
      table.slots_ =
          platform::allocate_array<record_buffer*>(table.memory_, static_cast<std::size_t>(lines));
    }
    if (table.slots_ == nullptr) {
      events.memory_refused(
          {allocation::records_array, lines * static_cast<std::int64_t>(sizeof(record_buffer*))});
      return false;
    }
    table.slot_count_ = static_cast<std::size_t>(lines);
    return true;
  };

  // A large table in memory is split into parts read on threads of their
  // own, each into a pool of its own, and kept when every one of its
  // records turns out to be aligned; the slot array is made then. Otherwise
  // it is read again in one go.
  const std::size_t after_header =
      in.memory() != nullptr ? in.memory_size() - static_cast<std::size_t>(resume - 1) : 0;
  const unsigned threads = plan.threads_for(after_header, parallel_minimum_bytes);
  if (first_start != end_of_data && in.memory() != nullptr && threads > 1) {
    text_part parts[most_threads];
    split_parts(in.memory() + resume - 1, in.memory() + in.memory_size(), threads, parts);
    std::optional<chunk_pool<record_buffer>> pools[most_threads];
    for (unsigned k = 0; k < threads; ++k) pools[k].emplace(table.memory_, records_per_chunk);
    run_on_threads(threads, [&](unsigned k) { read_part(parts[k], *pools[k]); });
    bool aligned = true;
    std::int64_t records = 0;
    std::int64_t first_slot[most_threads];
    for (unsigned k = 0; k < threads; ++k) {
      aligned = aligned && parts[k].aligned;
      first_slot[k] = records;
      records += parts[k].records;
    }
    // More records than slots can number: read again in one go, which says
    // so.
    if (aligned && records <= INT32_MAX) {
      if (!make_slots(records)) return status::out_of_memory;
      run_on_threads(threads, [&](unsigned k) {
        std::int64_t slot = first_slot[k];
        pools[k]->for_each([&](record_buffer* r) { table.slots_[slot++] = r; });
      });
      for (unsigned k = 0; k < threads; ++k) table.buffers_.append(*pools[k]);
      table.count_ = records;
      shape.data_lines = records;
      shape.records = records;
      return status::ok;
    }
  }

  std::int64_t lines = 0;
  if (first_start != end_of_data) lines = 1 + in.count_line_starts(false);
  if (in.read_error()) return status::read_failed;

  // No slots are asked for when there are no data lines: an empty array is
  // no failure.
  if (lines > 0 && !make_slots(lines)) return status::out_of_memory;
  shape.data_lines = lines;
  if (first_start == end_of_data) return status::ok;
  if (!in.seek(resume)) return status::read_failed;

  // Second pass: one record per record-start byte.
  holders h;
  record_buffer scratch;
  std::int64_t index = 0;
  bool starts_line = true;
  c = first_start;
  while (c != end_of_data) {
    record_buffer* r = &scratch;
    if (index < lines) {
      r = table.buffers_.allocate();
      if (r == nullptr) {
        memory_refusal refusal{allocation::record_buffer, sizeof(record_buffer)};
        refusal.index = index;
        events.memory_refused(refusal);
        shape.records = index;
        return status::out_of_memory;
      }
      table.slots_[index] = r;
      table.count_ = index + 1;
    }
    std::memset(r, 0, sizeof *r);
    const record_end end = read_one_record(in, c, starts_line, *r, h);
    ++index;
    if (!end.aligned) {
      note_misaligned(table.misaligned_, 1 + header_line_ends + end.line_ends_before);
    }
    starts_line = end.next_starts_line;
    c = end.next;
  }
  if (in.read_error()) return status::read_failed;
  shape.records = index;
  return status::ok;
}

}  // namespace quorvex::table
