// The two files of an animation table, modelled from their description for
// the tests: records and their fields, the bucket of a name, the name order,
// the text line of a record, whole binary and text tables, and the duplicate
// warnings printed when a text table is read back.
//
// Written in the plainest way and sharing no code with the tool, so that the
// tool's tests can check it against an independent account. Header only, with
// nothing but the standard library, so that any test can include it without
// linking anything.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::tablegen {

constexpr std::size_t record_size = 160;
constexpr std::size_t name_field_size = 8;
constexpr std::size_t frame_count = 144;
constexpr std::size_t frame_offset = 16;
constexpr int bucket_count = 256;
// The bytes of the text table's header line, CR LF included.
constexpr std::size_t text_header_size = 1915;

// ---------------------------------------------------------------------------
// Signed 32-bit little-endian values.

inline std::int32_t load_le32(const unsigned char* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(v);
}

inline void store_le32(unsigned char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The 4 bytes of `value` as stored.
inline std::string le32(std::uint32_t value) {
  std::string s(4, '\0');
  store_le32(reinterpret_cast<unsigned char*>(s.data()), static_cast<std::int32_t>(value));
  return s;
}

// ---------------------------------------------------------------------------
// Records.

// One record image, byte for byte as in the binary table file:
// 0 CofName[8], 8 FramesPerDirection (le32), 12 AnimationSpeed (le32),
// 16 FrameData[144].
struct record {
  std::array<unsigned char, record_size> bytes{};
};

// A record from its 160 bytes as stored.
inline record record_from_image(const unsigned char* image) {
  record r;
  std::memcpy(r.bytes.data(), image, record_size);
  return r;
}

// The 160 bytes of a record as stored.
inline std::string image(const record& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), record_size);
}

// Builds a record from its name field as stored: up to 8 bytes, zero bytes
// among them kept where they are, zero-filled to 8 (longer text is cut to 8
// bytes). FrameData takes `frames` from byte 0 on (at most 144), the rest 0.
inline record make_raw_record(std::string_view name_field, std::int32_t frames_per_direction,
                              std::int32_t animation_speed,
                              std::span<const unsigned char> frames = {}) {
  record r;
  std::copy_n(name_field.begin(), std::min(name_field.size(), name_field_size), r.bytes.begin());
  store_le32(r.bytes.data() + 8, frames_per_direction);
  store_le32(r.bytes.data() + 12, animation_speed);
  std::copy_n(frames.begin(), std::min(frames.size(), frame_count), r.bytes.begin() + frame_offset);
  return r;
}

// Builds a record as a table generator would: the name zero-filled to 8
// bytes, of which at most 7 are kept, so that the name ends with a zero byte.
inline record make_record(std::string_view name, std::int32_t frames_per_direction,
                          std::int32_t animation_speed,
                          const std::array<unsigned char, frame_count>& frame_data) {
  return make_raw_record(name.substr(0, std::min(name.size(), name_field_size - 1)),
                         frames_per_direction, animation_speed, frame_data);
}

inline std::int32_t frames_per_direction(const record& r) {
  return load_le32(r.bytes.data() + 8);
}
inline std::int32_t animation_speed(const record& r) {
  return load_le32(r.bytes.data() + 12);
}

// ---------------------------------------------------------------------------
// Names. Each function reads a name field of 8 bytes, as stored.

// The printed name's length: the bytes before the first zero byte, at most 7.
inline std::size_t printed_length(const unsigned char* name_field) {
  std::size_t n = 0;
  while (n < name_field_size - 1 && name_field[n] != 0) ++n;
  return n;
}

// The printed name: the bytes before the first zero byte, at most 7.
inline std::string name_of(const record& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), printed_length(r.bytes.data()));
}

// The bucket 0..255: the low 8 bits of the sum of name bytes 0 to 6, a-z
// counted as A-Z. Bytes after a zero byte count as well.
inline int name_hash(const unsigned char* name_field) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < name_field_size - 1; ++i) {
    unsigned c = name_field[i];
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    sum += c;
  }
  return static_cast<int>(sum % bucket_count);
}
inline int name_hash(const record& r) {
  return name_hash(r.bytes.data());
}

// Name order: bytes up to the end of both names (the first zero byte, or the
// end of the 8-byte field), A-Z folded to a-z, bytes unsigned; a name sorts
// before every longer name that begins with it. Negative, zero or positive.
inline int compare_names(const unsigned char* a, const unsigned char* b) {
  for (std::size_t i = 0; i < name_field_size; ++i) {
    unsigned x = a[i];
    unsigned y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}
inline int compare_names(const record& a, const record& b) {
  return compare_names(a.bytes.data(), b.bytes.data());
}

// ---------------------------------------------------------------------------
// Text lines.

// The header line with its CR LF: "CofName", "FramesPerDirection",
// "AnimationSpeed", "FrameData000" ... "FrameData143", tab-separated.
inline const std::string& text_header() {
  static const std::string header = [] {
    std::string h = "CofName\tFramesPerDirection\tAnimationSpeed";
    char column[32];
    for (std::size_t n = 0; n < frame_count; ++n) {
      std::snprintf(column, sizeof column, "\tFrameData%03zu", n);
      h += column;
    }
    return h + "\r\n";
  }();
  return header;
}

// Appends the line of one record as the tool writes it: the printed name
// (every LF byte in it leaving as CR LF, every other byte as it is), the two
// 32-bit values in signed decimal and the 144 FrameData bytes in decimal,
// each after a tab, then CR LF.
inline void append_text_line(std::string& out, const record& r) {
  static const std::array<std::string, 256> frame_text = [] {
    std::array<std::string, 256> texts;
    char text[8];
    for (unsigned v = 0; v < 256; ++v) {
      std::snprintf(text, sizeof text, "\t%u", v);
      texts[v] = text;
    }
    return texts;
  }();
  const std::size_t length = printed_length(r.bytes.data());
  for (std::size_t i = 0; i < length; ++i) {
    if (r.bytes[i] == '\n') out += '\r';
    out += static_cast<char>(r.bytes[i]);
  }
  out += '\t';
  out += std::to_string(frames_per_direction(r));
  out += '\t';
  out += std::to_string(animation_speed(r));
  for (std::size_t j = 0; j < frame_count; ++j) out += frame_text[r.bytes[frame_offset + j]];
  out += "\r\n";
}

inline std::string text_line(const record& r) {
  std::string line;
  append_text_line(line, r);
  return line;
}

// ---------------------------------------------------------------------------
// Whole tables.

// One bucket block of a binary table as laid out in a file. Its records need
// not belong to its bucket.
struct block {
  int bucket = 0;
  std::vector<record> records{};
};

// A binary table laid out from blocks: 256 signed 32-bit little-endian
// counts, each followed by that many records; the records of blocks with
// the same bucket follow one another in the order given, and buckets not
// named have a count of 0.
inline std::string binary_table(const std::vector<block>& blocks) {
  std::array<std::string, bucket_count> bodies;
  std::array<std::uint32_t, bucket_count> counts{};
  for (const block& b : blocks) {
    for (const record& r : b.records) {
      bodies.at(static_cast<std::size_t>(b.bucket)) += image(r);
      ++counts.at(static_cast<std::size_t>(b.bucket));
    }
  }
  std::string table;
  for (int b = 0; b < bucket_count; ++b) table += le32(counts[b]) + bodies[b];
  return table;
}

// `records` in name order, records with equal names in the order given: the
// order of the lines the tool writes from a binary table holding them so.
inline std::vector<record> in_name_order(std::span<const record> records) {
  std::vector<record> sorted(records.begin(), records.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const record& a, const record& b) { return compare_names(a, b) < 0; });
  return sorted;
}

// `records` grouped by the bucket of their names, bucket 0 first, each
// bucket's records in the order given: the order in which the tool writes
// them into a binary table.
inline std::vector<record> in_bucket_order(std::span<const record> records) {
  std::vector<record> grouped(records.begin(), records.end());
  std::stable_sort(grouped.begin(), grouped.end(),
                   [](const record& a, const record& b) { return name_hash(a) < name_hash(b); });
  return grouped;
}

// The binary table that holds `records` each in the block of its name's
// bucket, every block's records in the order given: what the tool writes from
// a text table whose lines read back as these records.
inline std::string bucketed_binary_table(std::span<const record> records) {
  std::vector<block> blocks;
  for (const record& r : records) blocks.push_back({name_hash(r), {r}});
  return binary_table(blocks);
}

// The text table the tool writes from a binary table holding `records` in
// this order: the header, then one line per record in name order.
inline std::string sorted_text_table(std::span<const record> records) {
  std::string text = text_header();
  for (const record& r : in_name_order(records)) append_text_line(text, r);
  return text;
}

// ---------------------------------------------------------------------------
// The duplicate report of a text table read back.

// The warning for one name, with its CR LF.
inline std::string duplicate_warning(std::string_view printed_name) {
  return "warning : '" + std::string(printed_name) +
         "' is present more than once in AnimData.qz\r\n";
}

// The names warned about when the text lines read back as the records
// line(0) ... line(count - 1), in this order: a name is warned about once, at
// the first two neighbouring lines whose names are equal in name order, and
// spelled as on the first of them.
template <typename Line>
std::vector<std::string> duplicate_names_of_lines(std::size_t count, Line line) {
  // Names equal in name order share one key: their bytes up to the end of
  // the name, A-Z folded to a-z.
  const auto key = [](const record& r) {
    std::string k;
    for (std::size_t i = 0; i < name_field_size && r.bytes[i] != 0; ++i) {
      const unsigned char c = r.bytes[i];
      k += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return k;
  };
  std::vector<std::string> names;
  std::set<std::string> warned;
  for (std::size_t k = 1; k < count; ++k) {
    const record& first = line(k - 1);
    if (compare_names(first, line(k)) != 0) continue;
    if (warned.insert(key(first)).second) names.push_back(name_of(first));
  }
  return names;
}

// The same for text lines that read back as `records`, in this order.
inline std::vector<std::string> duplicate_names(std::span<const record> records) {
  return duplicate_names_of_lines(records.size(),
                                  [&](std::size_t k) -> const record& { return records[k]; });
}

// The warnings themselves, one line each, in the order printed.
inline std::string duplicate_warnings(std::span<const record> records) {
  std::string text;
  for (const std::string& name : duplicate_names(records)) text += duplicate_warning(name);
  return text;
}

}  // namespace quorvex::tablegen
