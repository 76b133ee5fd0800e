#include "table/text_writer.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/compiler.h"
#include "platform/memory.h"
#include "platform/pieces.h"
#include "platform/threads.h"

namespace quorvex::table {

namespace {

// "\t" followed by the decimal text of a byte, padded to 4 bytes so that
// every entry can be copied with one fixed-size move.
struct frame_text {
  char bytes[4];
  unsigned char size;
};

constexpr std::array<frame_text, 256> make_frame_texts() {
  std::array<frame_text, 256> texts{};
  for (int v = 0; v < 256; ++v) {
    frame_text& t = texts[v];
    t.bytes[0] = '\t';
    if (v >= 100) {
      t.bytes[1] = static_cast<char>('0' + v / 100);
      t.bytes[2] = static_cast<char>('0' + v / 10 % 10);
      t.bytes[3] = static_cast<char>('0' + v % 10);
      t.size = 4;
    } else if (v >= 10) {
      t.bytes[1] = static_cast<char>('0' + v / 10);
      t.bytes[2] = static_cast<char>('0' + v % 10);
      t.size = 3;
    } else {
      t.bytes[1] = static_cast<char>('0' + v);
      t.size = 2;
    }
  }
  return texts;
}

constexpr std::array<frame_text, 256> frame_texts = make_frame_texts();

// A tab, then the value in signed decimal.
char* put_tab_int32(char* p, std::int32_t value) {
  *p++ = '\t';
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

}  // namespace

namespace {

// The 147 column names, each zero-terminated: CofName, FramesPerDirection,
// AnimationSpeed, then FrameData000 to FrameData143.
struct column_names {
  char names[column_count][19];
};

constexpr column_names make_column_names() {
  column_names c{};
  const auto copy = [](char* to, const char* from) {
    while ((*to++ = *from++) != 0) {
    }
  };
  copy(c.names[0], "CofName");
  copy(c.names[1], "FramesPerDirection");
  copy(c.names[2], "AnimationSpeed");
  for (int n = 0; n < static_cast<int>(frame_count); ++n) {
    char* p = c.names[3 + n];
    copy(p, "FrameData");
    p[9] = static_cast<char>('0' + n / 100);
    p[10] = static_cast<char>('0' + n / 10 % 10);
    p[11] = static_cast<char>('0' + n % 10);
    p[12] = 0;
  }
  return c;
}

constexpr column_names columns = make_column_names();

}  // namespace

const char* column_name(int column) {
  return column >= 0 && column < column_count ? columns.names[column] : nullptr;
}

void write_text_header(platform::out_stream& out) {
  for (int column = 0; column < column_count; ++column) {
    if (column > 0) out.write_raw("\t", 1);
    out.write_raw(columns.names[column], std::strlen(columns.names[column]));
  }
  out.write_raw("\r\n", 2);
}

char* format_record_line(char* p, const animdata_record& r) {
  for (std::size_t i = 0; i < 7; ++i) {
    const char c = r.CofName[i];
    if (c == 0) break;
    if (c == '\n') *p++ = '\r';
    *p++ = c;
  }
  p = put_tab_int32(p, load_le32(r.FramesPerDirection));
  p = put_tab_int32(p, load_le32(r.AnimationSpeed));
  for (std::size_t j = 0; j < frame_count; ++j) {
    const frame_text& t = frame_texts[r.FrameData[j]];
    std::memcpy(p, t.bytes, 4);
    p += t.size;
  }
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

namespace {

// Records copied out of the loaded file at a time, before their lines are
// formatted: 20 KB, in the first-level cache.
constexpr std::int64_t gathered = 128;

// Copies the records of entries [from, to) of the `count` entries of
// `index` into `batch`, in order. In name order the records lie scattered
// over the loaded file, and on a large file nearly every one is a miss in
// the caches and in the address translation caches: a tight loop of copies
// keeps many of them in flight at once, each node and then its record being
// asked for some entries ahead, and the lines are then formatted from memory
// close at hand (where a processor has no prefetch, as in the page's
// WebAssembly, this matters most).
void gather(const hash_node* const* index, std::int64_t from, std::int64_t to, std::int64_t count,
            animdata_record* batch) {
  constexpr std::int64_t node_ahead = 64;
  constexpr std::int64_t record_ahead = 16;
  for (std::int64_t i = from; i < to; ++i) {
    if (i + node_ahead < count) QUORVEX_PREFETCH(index[i + node_ahead]);
    if (i + record_ahead < count) {
      const char* ahead = reinterpret_cast<const char*>(index[i + record_ahead]->record);
      QUORVEX_PREFETCH(ahead);
      QUORVEX_PREFETCH(ahead + 64);
      QUORVEX_PREFETCH(ahead + 128);
    }
    batch[i - from] = *index[i]->record;
  }
}

// Calls line(record) for the records of entries [first, last) of the
// `count` entries of `index`, in order, gathered `gathered` at a time.
template <typename Line>
void for_each_gathered(const hash_node* const* index, std::int64_t first, std::int64_t last,
                       std::int64_t count, Line line) {
  animdata_record batch[gathered];
  for (std::int64_t from = first; from < last; from += gathered) {
    const std::int64_t to = from + gathered < last ? from + gathered : last;
    gather(index, from, to, count, batch);
    for (std::int64_t i = from; i < to; ++i) line(batch[i - from]);
  }
}

// Below this many lines a table is formatted on one thread: starting threads
// would cost more than they save.
constexpr std::size_t parallel_minimum_lines = 16384;

// Lines formatted in one piece: some hundreds of kilobytes, so that a piece
// is often still in the cache when it is written.
constexpr std::int32_t lines_per_piece = 1024;

// Formats the lines on `threads` threads, a piece at a time, and writes the
// pieces in order as they are done. False, having written nothing, if the
// buffers cannot be had.
bool write_in_parallel(platform::out_stream& out, const hash_node* const* index, std::int64_t count,
                       unsigned threads, allocator& memory) {
  const std::int64_t pieces = (count + std::int64_t{lines_per_piece} - 1) / lines_per_piece;
  return platform::write_pieces_in_order(
      out, threads, pieces, lines_per_piece * (max_line_size + 4), memory,
      [&](std::int64_t piece, char* p) {
        const std::int64_t first = piece * lines_per_piece;
        const std::int64_t last = first + lines_per_piece < count ? first + lines_per_piece : count;
        for_each_gathered(index, first, last, count,
                          [&](const animdata_record& r) { p = format_record_line(p, r); });
        return p;
      });
}

}  // namespace

void write_text_table(platform::out_stream& out, const hash_node* const* index, std::int64_t count,
                      allocator& memory, const platform::parallel_plan& plan) {
  const unsigned threads =
      plan.threads_for(count > 0 ? static_cast<std::size_t>(count) : 0, parallel_minimum_lines);
  if (threads > 1 && write_in_parallel(out, index, count, threads, memory)) return;
  for_each_gathered(index, 0, count, count, [&](const animdata_record& r) {
    out.commit(format_record_line(out.reserve(max_line_size + 4), r));
  });
}

}  // namespace quorvex::table
