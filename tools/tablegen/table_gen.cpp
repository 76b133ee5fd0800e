/*
 * Builds deterministic test tables and writes them as byte streams through a caller's sink. A
 * seeded random_source feeds one of four record builders, and from_records turns the records into
 * three index orders. binary_order groups them by bucket, text_order stable-sorts that by name,
 * and rewritten_order regroups the text order by bucket. write_blocks and write_expected_text walk
 * these orders over the shared records vector through a buffered_writer. The writer stops calling
 * the sink after its first failure.
 */
#include "tablegen/table_gen.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace quorvex::tablegen {
namespace {

// splitmix64 spreads the seed over the state of xoshiro256**; both are the
// published algorithms, in plain 64-bit unsigned arithmetic.
std::uint64_t splitmix64(std::uint64_t& x) {
  x += 0x9e3779b97f4a7c15u;
  std::uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

class random_source {
 public:
  // Each of the four state words takes the next splitmix64 output, advancing the local copy of
  // seed.
  explicit random_source(std::uint64_t seed) {
    for (auto& word : state_) word = splitmix64(seed);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // 0 .. n-1 for 1 <= n <= 2^32, from the top 32 bits by multiplication.
  std::uint32_t below(std::uint64_t n) {
    // Maps the top 32 bits onto 0..n-1 by scaling, with no modulo. For example, with n = 52 and
    // top bits 0x80000000 the result is 26.
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }

  std::int32_t between(std::int32_t low, std::int32_t high) {
    // The range is inclusive at both ends. For example, between(2, 7) draws below(6), giving 0..5,
    // then adds 2 to give 2..7.
    return low + static_cast<std::int32_t>(below(static_cast<std::uint64_t>(high - low) + 1));
  }

  std::int32_t any_int32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(next())); }

 private:
  std::uint64_t state_[4];
};

constexpr char name_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint32_t name_alphabet_size = sizeof name_alphabet - 1;

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char with_case(char c, bool upper) {
  if (c >= 'a' && c <= 'z' && upper) return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z' && !upper) return static_cast<char>(c - 'A' + 'a');
  return c;
}

std::string random_name(random_source& rng, bool letter_first) {
  std::string name(rng.between(2, 7), ' ');
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The first 52 alphabet characters are the letters, so a letter-first name starts with a
    // letter and never a digit.
    const std::uint32_t range = (i == 0 && letter_first) ? 52 : name_alphabet_size;
    name[i] = name_alphabet[rng.below(range)];
  }
  return name;
}

// Draws the case of every letter anew.
std::string recased(random_source& rng, std::string name) {
  for (char& c : name) c = with_case(c, rng.below(2) == 0);
  return name;
}

// Swaps the case of every letter, so the result differs from the name in
// letter case whenever it holds a letter.
std::string case_swapped(std::string name) {
  for (char& c : name) {
    // Lower case becomes upper and upper becomes lower, because the flag passed is true exactly
    // for lower-case letters. For example, "Ab3" becomes "aB3".
    if (is_letter(c)) c = with_case(c, c >= 'a');
  }
  return name;
}

std::array<unsigned char, frame_count> sparse_frames(random_source& rng) {
  std::array<unsigned char, frame_count> frames{};
  for (auto& f : frames) {
    // About one frame in 24 is nonzero, and a nonzero frame is 1..4.
    f = rng.below(24) == 0 ? static_cast<unsigned char>(1 + rng.below(4)) : 0;
  }
  return frames;
}

record sparse_record(random_source& rng, std::string_view name) {
  const std::int32_t fpd = rng.between(1, 64);
  const std::int32_t speed = rng.between(64, 512);
  return make_record(name, fpd, speed, sparse_frames(rng));
}

record dense_record(random_source& rng, std::string_view name) {
  const std::int32_t fpd = rng.any_int32();
  const std::int32_t speed = rng.any_int32();
  std::array<unsigned char, frame_count> frames{};
  // Each 64-bit draw fills 8 frame bytes, low byte first, so 18 draws cover all 144 frames.
  for (std::size_t i = 0; i < frame_count; i += 8) {
    std::uint64_t bits = rng.next();
    for (std::size_t j = i; j < i + 8 && j < frame_count; ++j, bits >>= 8) {
      frames[j] = static_cast<unsigned char>(bits & 0xFF);
    }
  }
  return make_record(name, fpd, speed, frames);
}

// sparse and dense: random names, about one in 50 repeating an earlier one.
std::vector<record> random_table(random_source& rng, std::size_t count, bool dense) {
  std::vector<record> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name;
    // About one record in 50 reuses an earlier record's printed name, picked from all records so
    // far. Half of those get their letters recased, which leaves them equal in name order.
    if (i > 0 && rng.below(50) == 0) {
      name = name_of(records[rng.below(i)]);
      if (rng.below(2) == 0) name = recased(rng, name);
    } else {
      name = random_name(rng, false);
    }
    records.push_back(dense ? dense_record(rng, name) : sparse_record(rng, name));
  }
  return records;
}

std::vector<record> dups_table(random_source& rng, std::size_t count) {
  std::vector<record> records;
  records.reserve(count);
  std::string name;
  for (std::size_t i = 0; i < count; ++i) {
    // Even indexes draw a new letter-first name, and odd indexes repeat it. Every odd-numbered
    // pair (records 2k, 2k+1 with k odd) gets the case-swapped spelling, and the leading letter
    // guarantees it differs. For example, index 3 is pair 1, so it swaps the name of index 2.
    const std::size_t pair = i / 2;
    if (i % 2 == 0) {
      name = random_name(rng, true);
    } else if (pair % 2 == 1) {
      name = case_swapped(name);
    }
    records.push_back(sparse_record(rng, name));
  }
  return records;
}

struct name_part {
  const char* text;
  std::int32_t min_frames;
  std::int32_t max_frames;
  unsigned char event;  // the FrameData value marking the action frame, 0 for none
};

constexpr const char* sample_prefixes[] = {"",   "",   "",   "AM", "BA", "CR", "FE",
                                           "GH", "OG", "SK", "ZM", "WR", "DV"};
constexpr name_part sample_modes[] = {
    {"NU", 6, 16, 0},  {"NU3", 6, 16, 0}, {"WL", 8, 12, 0},  {"WLK", 8, 12, 0}, {"RN", 6, 10, 0},
    {"TN", 8, 16, 0},  {"GH", 4, 8, 0},   {"BL", 4, 8, 0},   {"DT", 16, 24, 0}, {"A1", 12, 20, 1},
    {"A2", 14, 22, 1}, {"KK", 10, 14, 1}, {"SC", 12, 20, 2}, {"S1", 12, 18, 3}, {"TH", 12, 16, 4},
};
constexpr const char* sample_weapons[] = {"",    "HTH", "HTH", "BOW", "1HS", "2HS",
                                          "1HT", "STF", "XBW", "SHD", "2HT", "HT1"};
constexpr std::int32_t sample_speeds[] = {256, 256, 256, 256, 128, 192, 320, 384, 512};

template <typename T, std::size_t n>
const T& pick(random_source& rng, const T (&items)[n]) {
  return items[rng.below(n)];
}

std::string folded(std::string name) {
  for (char& c : name) c = with_case(c, false);
  return name;
}

std::vector<record> sample_table(random_source& rng, std::size_t count) {
  std::vector<record> records;
  records.reserve(count);
  std::set<std::string> used;
  for (std::size_t i = 0; i < count; ++i) {
    // A fresh name when one is found within 64 draws; a repeat once the
    // combinations run out.
    std::string name;
    const name_part* mode = nullptr;
    for (int tries = 0;; ++tries) {
      const char* prefix = pick(rng, sample_prefixes);
      mode = &pick(rng, sample_modes);
      const char* weapon = pick(rng, sample_weapons);
      name = std::string(prefix) + mode->text + weapon;
      // A prefix, mode and weapon can total 8 characters, one more than make_record keeps, so such
      // names are redrawn. The continue still counts the try.
      if (name.size() > 7) continue;
      // Names are compared case-folded so that the fresh-name check agrees with name order. After
      // 64 tries the last name of 7 bytes or fewer is taken even if it is already used.
      if (used.insert(folded(name)).second || tries >= 64) break;
    }
    const std::int32_t fpd = rng.between(mode->min_frames, mode->max_frames);
    const std::int32_t speed = pick(rng, sample_speeds);
    std::array<unsigned char, frame_count> frames{};
    // At most one action frame is set, a third to two thirds of the way through the direction. For
    // example, fpd 12 puts it at index 4..8, and with at most 22 frames the index stays well under
    // 144.
    if (mode->event != 0) frames[rng.between(fpd / 3, fpd * 2 / 3)] = mode->event;
    records.push_back(make_record(name, fpd, speed, frames));
  }
  return records;
}

// Stable grouping of `order` by bucket, bucket 0 first.
std::vector<std::uint32_t> grouped_by_bucket(const std::vector<record>& records,
                                             const std::vector<std::uint32_t>& order) {
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  // Distributing indexes in the given order and then concatenating buckets 0..255 keeps the
  // grouping stable.
  for (std::uint32_t index : order) buckets[name_hash(records[index])].push_back(index);
  std::vector<std::uint32_t> grouped;
  grouped.reserve(order.size());
  for (const auto& bucket : buckets) grouped.insert(grouped.end(), bucket.begin(), bucket.end());
  return grouped;
}

// Collects output into large pieces before handing them to the sink.
class buffered_writer {
 public:
  // Only a reference to the sink is kept, so the sink must outlive the writer.
  explicit buffered_writer(const sink& out) : out_(out) { buffer_.reserve(capacity); }

  bool ok() const { return ok_; }

  void put(const char* data, std::size_t size) {
    // Data is appended even after a failure, and the next flush discards it.
    buffer_.append(data, size);
    if (buffer_.size() >= capacity) flush();
  }

  bool flush() {
    // After the first failed write the sink is never called again, so a failing sink sees exactly
    // one call.
    if (ok_ && !buffer_.empty()) ok_ = out_(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 20;
  const sink& out_;
  std::string buffer_;
  bool ok_ = true;
};

void put_le32(buffered_writer& w, std::int32_t value) {
  unsigned char bytes[4];
  store_le32(bytes, value);
  w.put(reinterpret_cast<const char*>(bytes), 4);
}

// The 256 bucket blocks of the records of `order`, which lists them grouped
// by bucket, bucket 0 first.
bool write_blocks(const std::vector<record>& records, const std::vector<std::uint32_t>& order,
                  const sink& out) {
  std::array<std::int32_t, bucket_count> counts{};
  // Counts come from the order's own records. The inner loop relies on order being grouped by
  // bucket in ascending order, so that next walks each bucket's run in turn.
  for (std::uint32_t index : order) ++counts[name_hash(records[index])];
  buffered_writer w(out);
  std::size_t next = 0;
  // Writing stops after the first failed flush, and the final flush reports it.
  for (int b = 0; b < bucket_count && w.ok(); ++b) {
    put_le32(w, counts[b]);
    for (std::int32_t k = 0; k < counts[b]; ++k, ++next) {
      w.put(reinterpret_cast<const char*>(records[order[next]].bytes.data()), record_size);
    }
  }
  return w.flush();
}

}  // namespace

std::optional<table_kind> parse_kind(std::string_view text) {
  // Each kind's name comes from kind_name, so the two functions cannot disagree. Text matching
  // none of the four, including different case, gives nullopt.
  for (table_kind kind :
       {table_kind::sparse, table_kind::dense, table_kind::dups, table_kind::sample}) {
    if (text == kind_name(kind)) return kind;
  }
  return std::nullopt;
}

const char* kind_name(table_kind kind) {
  switch (kind) {
    case table_kind::sparse:
      return "sparse";
    case table_kind::dense:
      return "dense";
    case table_kind::dups:
      return "dups";
    case table_kind::sample:
      return "sample";
  }
  // This is reached only for a value outside the four enumerators.
  return "";
}

generated_table from_records(std::vector<record> records) {
  generated_table table;
  table.records = std::move(records);
  std::vector<std::uint32_t> generation(table.records.size());
  for (std::size_t i = 0; i < generation.size(); ++i) {
    generation[i] = static_cast<std::uint32_t>(i);
  }
  // In the hand-worked test, BA (index 0) and AB (index 3) share bucket 131. binary_order lists BA
  // before AB, text_order puts AB first, and rewritten_order keeps AB before BA.
  table.binary_order = grouped_by_bucket(table.records, generation);
  table.text_order = table.binary_order;
  // A stable sort starting from binary_order, not generation order, means lines with equal names
  // follow their order in the binary table.
  std::stable_sort(table.text_order.begin(), table.text_order.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return compare_names(table.records[a], table.records[b]) < 0;
                   });
  table.rewritten_order = grouped_by_bucket(table.records, table.text_order);
  return table;
}

generated_table generate(table_kind kind, std::size_t count, std::uint64_t seed) {
  // A new generator per call makes each kind, count and seed give the same table every time.
  random_source rng(seed);
  switch (kind) {
    case table_kind::sparse:
      return from_records(random_table(rng, count, false));
    case table_kind::dense:
      return from_records(random_table(rng, count, true));
    case table_kind::dups:
      return from_records(dups_table(rng, count));
    case table_kind::sample:
      return from_records(sample_table(rng, count));
  }
  // An out-of-range kind gives an empty table.
  return {};
}

bool write_binary_table(const generated_table& table, const sink& out) {
  return write_blocks(table.records, table.binary_order, out);
}

bool write_expected_binary(const generated_table& table, const sink& out) {
  return write_blocks(table.records, table.rewritten_order, out);
}

bool write_expected_text(const generated_table& table, const sink& out) {
  buffered_writer w(out);
  const std::string& header = text_header();
  w.put(header.data(), header.size());
  // A single line buffer is cleared and refilled for each record, and the loop stops as soon as a
  // write fails.
  std::string line;
  for (std::uint32_t index : table.text_order) {
    if (!w.ok()) break;
    line.clear();
    append_text_line(line, table.records[index]);
    w.put(line.data(), line.size());
  }
  return w.flush();
}

std::vector<std::string> expected_duplicate_names(const generated_table& table) {
  // Duplicates are found among neighbouring lines of the expected text, so records are looked up
  // through text_order.
  return duplicate_names_of_lines(table.text_order.size(), [&](std::size_t k) -> const record& {
    return table.records[table.text_order[k]];
  });
}

sink file_sink(std::FILE* file) {
  return [file](const char* data, std::size_t size) {
    // A piece counts as written only when fwrite stores every byte, so a short write fails the
    // sink.
    return std::fwrite(data, 1, size, file) == size;
  };
}

}  // namespace quorvex::tablegen
