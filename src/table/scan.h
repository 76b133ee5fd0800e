// Reading the text table: a byte source that refills one buffer from a file
// (or walks a block of memory), and the two reads the table is made of, a
// name token and an integer, with the exact rules of this tool rather than
// those of the C library's formatted input.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quorvex/sinks.h"

namespace quorvex::table {

// The six white-space bytes: tab, LF, VT, FF, CR and space. Nothing else,
// whatever the locale.
inline bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool is_line_end(int c) {
  return c == '\r' || c == '\n';
}

// The white-space bytes by kind: 1 for tab, VT, FF and space, 2 for the
// line ends CR and LF, 0 for every other byte.
inline constexpr std::array<unsigned char, 256> space_kind = [] {
  std::array<unsigned char, 256> table{};
  for (const unsigned char c : {'\t', '\v', '\f', ' '}) table[c] = 1;
  for (const unsigned char c : {'\n', '\r'}) table[c] = 2;
  return table;
}();

constexpr int end_of_data = -1;

class byte_source {
 public:
  static constexpr std::size_t default_capacity = std::size_t{1} << 20;

  // Reads `file` from its current position through a window of `capacity`
  // bytes (at least 1); the caller keeps the file. A window larger than the
  // source's own small buffer comes from `memory`, and if it cannot be had,
  // the small buffer serves instead.
  byte_source(std::FILE* file, allocator& memory, std::size_t capacity = default_capacity);
  // Walks `size` bytes of memory.
  byte_source(const unsigned char* data, std::size_t size);
  byte_source(const byte_source&) = delete;
  byte_source& operator=(const byte_source&) = delete;
  ~byte_source();

  // The next byte, 0..255, consumed; end_of_data at the end.
  int get() { return pos_ < end_ ? *pos_++ : refill_and_get(); }
  // The next byte without consuming it.
  int peek() { return pos_ < end_ ? *pos_ : refill_and_peek(); }
  // Consumes the byte that peek() returned.
  void advance() { ++pos_; }

  // The bytes held now, for reads that parse straight from the buffer: they
  // start at data() and end at data_end(); consume_to() takes them up to a
  // point between the two.
  const unsigned char* data() const { return pos_; }
  const unsigned char* data_end() const { return end_; }
  void consume_to(const unsigned char* p) { pos_ = p; }

  // Skips white space and returns the byte after it, unread (end_of_data at
  // the end).
  int skip_space();
  // Reads over CR and LF bytes and returns the first other byte, read
  // (end_of_data at the end).
  int get_after_line_ends() {
    // What tables hold: one CR LF, then the first byte of the next line.
    if (end_ - pos_ >= 3 && pos_[0] == '\r' && pos_[1] == '\n' && !is_line_end(pos_[2])) {
      ++line_ends_;
      pos_ += 2;
      line_start_ = offset();
      return *pos_++;
    }
    return get_after_line_ends_slowly();
  }
  // Line ends passed by the two skips so far: CR LF, a CR not followed by
  // LF and an LF not preceded by CR count one each.
  std::int64_t line_ends() const { return line_ends_; }
  // The offset right after the last line end the two skips passed: a byte
  // there is the first of its line.
  std::int64_t line_start() const { return line_start_; }

  // Absolute offset of the next byte.
  std::int64_t offset() const { return window_offset_ + (pos_ - window_); }
  // Goes back (or forward) to an absolute offset. False on failure.
  bool seek(std::int64_t offset);
  // True if the file reported an error rather than its end.
  bool read_error() const { return read_error_; }

  // The whole block a source over memory walks; null for a file.
  const unsigned char* memory() const { return memory_; }
  std::size_t memory_size() const { return memory_size_; }

  // Counts the starts of lines from here to the end: the positions of bytes
  // other than CR and LF that follow a CR or LF (or, if `in_line_end` is
  // true, that come first). Consumes everything.
  std::int64_t count_line_starts(bool in_line_end);

 private:
  int get_after_line_ends_slowly();
  int refill_and_get();
  int refill_and_peek();
  bool refill();

  std::FILE* file_ = nullptr;
  allocator* memory_for_buffer_ = nullptr;
  unsigned char* owned_ = nullptr;
  // Used for small windows, and when no large buffer can be had, so that
  // reading never depends on an allocation.
  unsigned char fallback_[4096];
  unsigned char* buffer_ = fallback_;
  std::size_t capacity_ = 0;
  const unsigned char* window_ = nullptr;  // first byte held
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
  std::int64_t window_offset_ = 0;
  const unsigned char* memory_ = nullptr;
  std::size_t memory_size_ = 0;
  bool read_error_ = false;
  std::int64_t line_ends_ = 0;
  std::int64_t line_start_ = -1;
};

// Skips white space, then takes up to `max` bytes that are not white space
// into `dest`, followed by a zero byte. The byte that stopped it stays
// unread. Returns how many bytes it took: 0, with `dest` untouched, if the
// data ended before any byte.
std::size_t read_token(byte_source& in, char* dest, std::size_t max);

// What an integer read took, so that a caller can tell whether the number
// was stored as written: its sign, prefix and digits (the first
// `text_room` bytes of them, and how many there were), and the number they
// spell without any limit or wrap: in hexadecimal after 0x or 0X, in
// decimal otherwise, even where the read took them as octal.
struct written_number {
  static constexpr std::size_t text_room = 24;
  char text[text_room];
  std::size_t length = 0;
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool beyond_64_bits = false;

  // True if the number, as written, is `value`.
  bool equals(std::int64_t value) const {
    if (beyond_64_bits) return false;
    if (value >= 0)
      return magnitude == static_cast<std::uint64_t>(value) && (!negative || value == 0);
    return negative && magnitude == 0 - static_cast<std::uint64_t>(value);
  }
};

// Skips white space, takes an optional sign, then digits: after 0x or 0X
// hexadecimal, after a leading 0 octal (that 0 counts as a digit), otherwise
// decimal. The value is built modulo 2^32 and negated for '-'. The first byte
// that is not a digit of the base stays unread. Succeeds, storing the value
// in `holder`, if a digit was taken; otherwise `holder` keeps its value and
// what was consumed (white space, sign, 0x) stays consumed. Byte by byte
// from the source, for any input; with `written`, also says what it took.
bool read_integer_slowly(byte_source& in, std::int32_t& holder, written_number* written = nullptr);

// Room a caller of scan_plain_integer must leave readable after `p`.
constexpr std::ptrdiff_t plain_integer_window = 24;

// The fast path of the integer read, for what tables hold: up to two
// white-space bytes other than line ends, a sign and a plain decimal number
// (or a lone 0) from `lowest` to `highest`, the range its field stores as
// written. The first 8 digits are found and converted 8 bytes at a time,
// without a branch per digit. At least plain_integer_window bytes must be
// readable from `p` on. Returns where the number ends, having set `value`;
// or null for anything else (octal, hexadecimal, no digit, more white space,
// a line end, a number out of the range or reaching the end of the window),
// which read_integer_slowly must then read from `p`.
inline const unsigned char* scan_plain_integer(const unsigned char* p, std::int32_t& value,
                                               std::int64_t lowest, std::int64_t highest) {
  if constexpr (std::endian::native != std::endian::little) {
    return nullptr;
  } else {
    for (int skipped = 0; skipped < 2; ++skipped) {
      const unsigned kind = space_kind[*p];
      if (kind > 1) return nullptr;
      p += kind;
    }
    const bool negative = *p == '-';
    p += negative | (*p == '+');

    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t d = bytes - 0x3030303030303030u;
    // High bit set in each byte that is not '0'..'9'; bytes after the first
    // such byte may be wrong (borrows), but only the first one counts.
    const std::uint64_t not_digit = (d | (d + 0x7676767676767676u)) & 0x8080808080808080u;
    const int digits = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
    if (digits == 0) return nullptr;
    if ((d & 0xFF) == 0 && (digits > 1 || p[1] == 'x' || p[1] == 'X')) return nullptr;
    // Digits moved to the top bytes, leading zero bytes below them.
    std::uint64_t v = d << (64 - 8 * digits);
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    std::uint64_t result = ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
    p += digits;
    if (digits == 8) {
      // Ten digits at most fit a 32-bit field; a longer number is not stored
      // as written, and the slow read tells so. The last byte looked at lies
      // 14 bytes in at most.
      int taken = 8;
      for (unsigned digit; (digit = static_cast<unsigned>(*p) - '0') <= 9; ++p) {
        if (++taken > 10) return nullptr;
        result = result * 10 + digit;
      }
    }
    const std::int64_t number =
        negative ? -static_cast<std::int64_t>(result) : static_cast<std::int64_t>(result);
    if (number < lowest || number > highest) return nullptr;
    value = static_cast<std::int32_t>(number);
    return p;
  }
}

// The fast path for a run of byte values as tables hold them: each one tab
// and a decimal number from 0 to 255 (no leading 0 but a lone one), 64
// bytes of text examined at a time. Reads up to `count` values from `p`,
// storing each in `dest` and the last in `holder`, exactly as the integer
// read would; stops before the first value of another form, or
// when fewer than 80 bytes are left before `end`. Returns how many values it
// read, and moves `p` past them.
std::size_t scan_tabbed_bytes(const unsigned char*& p, const unsigned char* end,
                              unsigned char* dest, std::size_t count, std::int32_t& holder);

}  // namespace quorvex::table
