#include "table/text_reader.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/ascii.h"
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
// followed by more. Returns how many characters the name had before it was
// cut to 7.
std::size_t take_name(const char* token, std::size_t n, char* name) {
  if (n >= 2 && token[0] == '"' && token[n - 1] == '"') {
    std::memcpy(name, token + 1, n - 2 < 7 ? n - 2 : 7);
    return n - 2;
  }
  const char* from = (token[0] == '"' && token[8] == '"') ? token + 1 : token;
  std::memcpy(name, from, 7);
  return n;
}

// The columns of a record's fields.
constexpr int name_column = 0;
constexpr int first_long_column = 1;
constexpr int first_frame_column = 3;

// Notes the name of a record if it was cut: its token as it stands, up to a
// zero byte, and the name as stored.
void note_name(value_notes& notes, const char* token, std::size_t n, const char* name) {
  value_notes::note note{};
  note.column = name_column;
  note.written_length = ::strnlen(token, n);
  std::memcpy(note.written, token, note.written_length);
  note.stored_name_length = ::strnlen(name, 7);
  std::memcpy(note.stored_name, name, note.stored_name_length);
  notes.add(note);
}

// Notes a number that was not stored as written: what its read took, and
// the value stored.
void note_number(value_notes& notes, int column, const written_number& written,
                 std::int64_t stored) {
  value_notes::note note{};
  note.column = column;
  note.written_cut = written.length > written_number::text_room;
  note.written_length = note.written_cut ? written_number::text_room : written.length;
  std::memcpy(note.written, written.text, note.written_length);
  note.stored = stored;
  notes.add(note);
}

// The holders of the integer reads: every read of a FramesPerDirection or
// AnimationSpeed goes into the first, every FrameData read into the second,
// and a read that fails leaves its holder as it was.
struct holders {
  std::int32_t long_value = 0;
  std::int32_t frame_value = 0;
};

// Parses one record whose record-start byte has been read already, noting
// in `notes` (line 0) each field not stored as written. True if every one
// of its 146 integer reads took a number.
bool parse_record(byte_source& in, int start, record_buffer& r, holders& h, value_notes& notes) {
  char token[11] = {};
  token[0] = static_cast<char>(start);
  const std::size_t taken = 1 + read_token(in, token + 1, 9);
  if (take_name(token, taken, r.record.CofName) > 7)
    note_name(notes, token, taken, r.record.CofName);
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
  // Reads the value of `column` into `holder`; a number outside the range
  // its field stores as written goes the slow way, which notes it.
  const auto next_value = [&](std::int32_t& holder, int column, std::int64_t lowest,
                              std::int64_t highest) {
    if (stuck) return;
    if (end - p >= plain_integer_window) {
      if (const unsigned char* after = scan_plain_integer(p, holder, lowest, highest)) {
        p = after;
        return;
      }
    }
    in.consume_to(p);
    const std::int64_t before = in.offset();
    written_number written;
    if (read_integer_slowly(in, holder, &written)) {
      const std::int64_t stored = highest == 255 ? holder & 0xFF : holder;
      if (!written.equals(stored)) note_number(notes, column, written, stored);
    } else {
      all_read = false;
      stuck = in.offset() == before;
    }
    p = in.data();
    end = in.data_end();
  };
  next_value(h.long_value, first_long_column, INT32_MIN, INT32_MAX);
  store_le32(r.record.FramesPerDirection, h.long_value);
  next_value(h.long_value, first_long_column + 1, INT32_MIN, INT32_MAX);
  store_le32(r.record.AnimationSpeed, h.long_value);
  for (std::size_t j = 0; j < frame_count;) {
    if (stuck) {
      std::memset(r.record.FrameData + j, static_cast<unsigned char>(h.frame_value),
                  frame_count - j);
      break;
    }
    j += scan_tabbed_bytes(p, end, r.record.FrameData + j, frame_count - j, h.frame_value);
    if (j == frame_count) break;
    next_value(h.frame_value, first_frame_column + static_cast<int>(j), 0, 255);
    r.record.FrameData[j++] = static_cast<unsigned char>(h.frame_value);
  }
  in.consume_to(p);
  return all_read;
}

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
// one place that decides it, for both ways of reading. The fields of an
// aligned record not stored as written go into `notes`, each on its line:
// `first_line` + the line ends `in` has passed before it.
record_end read_one_record(byte_source& in, int start, bool starts_line, record_buffer& r,
                           holders& h, value_notes& notes, std::int64_t first_line) {
  const std::int64_t before = in.line_ends();
  value_notes found;
  const bool all_read = parse_record(in, start, r, h, found);
  const std::int64_t after = in.line_ends();
  const int next = in.get_after_line_ends();
  const bool ends_line = in.line_ends() != after || next == end_of_data;
  // The next record starts a line if a line end comes right before it,
  // passed here or by a read of this record that failed.
  const bool next_starts_line = next != end_of_data && in.line_start() == in.offset() - 1;
  const bool aligned = starts_line && ends_line && all_read && after == before;
  if (aligned && found.listed_count > 0) notes.append(found, first_line + before);
  return {next, aligned, before, next_starts_line};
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

// True if the first line, whose first bytes (before any line end, at most
// sizeof start) are `start[0, n)`, is the header line: its first field,
// after a UTF-8 byte-order mark at the very start, is CofName, in any case
// of its letters, maybe between double quotes.
bool is_header_line(const unsigned char* start, std::size_t n) {
  if (n >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF) {
    start += 3;
    n -= 3;
  }
  std::size_t field = 0;
  while (field < n && start[field] != '\t' && start[field] != ' ') ++field;
  const auto is = [&](const char* name) {
    const std::size_t length = std::strlen(name);
    if (field != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
      if (platform::fold_lower(start[i]) !=
          platform::fold_lower(static_cast<unsigned char>(name[i])))
        return false;
    }
    return true;
  };
  return is("CofName") || is("\"CofName\"");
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
  std::int64_t line_ends;  // passed in the part
  bool aligned;
  value_notes values;  // their lines counted from the part's first line (0)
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
    parts[k].begin = begin;
    parts[k].end = p;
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
    const record_end end = read_one_record(in, c, true, *r, h, part.values, 0);
    if (!end.aligned) {
      part.aligned = false;
      return;
    }
    c = end.next;
  }
  part.line_ends = in.line_ends();
}

}  // namespace

record_store::record_store(allocator& memory)
    : memory_(memory), buffers_(memory, records_per_chunk) {}

record_store::~record_store() {
  platform::deallocate_array(memory_, slots_, slot_count_);
  platform::deallocate_array(memory_, lines_, slot_count_);
}

status read_text_table(byte_source& in, record_store& table, observer& events,
                       const platform::parallel_plan& plan, bool keep_lines) {
  text_table_shape& shape = table.shape_;
  // First pass: skip the header line, keeping its first bytes to tell
  // whether it is one, then the line ends after it; the byte after them
  // starts the first data line.
  unsigned char header_start[16];
  std::size_t header_kept = 0;
  int c = in.get();
  if (c != end_of_data) {
    for (; c != end_of_data && !is_line_end(c); c = in.get()) {
      if (header_kept < sizeof header_start)
        header_start[header_kept++] = static_cast<unsigned char>(c);
    }
    table.header_found_ = is_header_line(header_start, header_kept);
  }
  // Line ends after the header, for the numbers of the lines that follow.
  std::int64_t header_line_ends = 0;
  for (bool after_cr = false; is_line_end(c); c = in.get()) {
    header_line_ends += !(after_cr && c == '\n');
    after_cr = c == '\r';
  }
  const std::int64_t first_data_line = 1 + header_line_ends;
  const int first_start = c;
  const std::int64_t resume = in.offset();
  // The slot array of `lines` records, and their lines if kept; false,
  // having said so, if it cannot be had. Records are counted in 32 bits, as
  // in the binary table: more lines than that are memory that cannot be had.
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
    if (keep_lines) {
      table.lines_ =
          platform::allocate_array<std::int64_t>(table.memory_, static_cast<std::size_t>(lines));
      if (table.lines_ == nullptr) {
        events.memory_refused(
            {allocation::records_array, lines * static_cast<std::int64_t>(sizeof(std::int64_t))});
        return false;
      }
    }
    return true;
  };

  // A large table in memory is split into parts read on threads of their
  // own, each into a pool of its own, and kept when every one of its
  // records turns out to be aligned; the slot array is made then. Otherwise
  // it is read again in one go, which also finds the lines of the records.
  const std::size_t after_header =
      in.memory() != nullptr ? in.memory_size() - static_cast<std::size_t>(resume - 1) : 0;
  const unsigned threads = keep_lines ? 1 : plan.threads_for(after_header, parallel_minimum_bytes);
  if (first_start != end_of_data && in.memory() != nullptr && threads > 1) {
    text_part parts[most_threads] = {};
    split_parts(in.memory() + resume - 1, in.memory() + in.memory_size(), threads, parts);
    std::optional<chunk_pool<record_buffer>> pools[most_threads];
    for (unsigned k = 0; k < threads; ++k) {
      parts[k].aligned = true;
      pools[k].emplace(table.memory_, records_per_chunk);
    }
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
      std::int64_t line = first_data_line;
      for (unsigned k = 0; k < threads; ++k) {
        table.buffers_.append(*pools[k]);
        table.values_.append(parts[k].values, line);
        line += parts[k].line_ends;
      }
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
    const record_end end =
        read_one_record(in, c, starts_line, *r, h, table.values_, first_data_line);
    const std::int64_t line = first_data_line + end.line_ends_before;
    if (table.lines_ != nullptr && index < lines) table.lines_[index] = line;
    ++index;
    if (!end.aligned) note_misaligned(table.misaligned_, line);
    starts_line = end.next_starts_line;
    c = end.next;
  }
  if (in.read_error()) return status::read_failed;
  shape.records = index;
  return status::ok;
}

}  // namespace quorvex::table
