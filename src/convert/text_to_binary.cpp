#include "convert/text_to_binary.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/mapped_file.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/out_stream.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "table/binary_table.h"
#include "table/scan.h"

namespace quorvex::convert {

namespace {

// The names warned about so far, by name key. A key can never be 1: that
// would be a name whose first byte is zero but whose last byte is not, and
// bytes after a name's end are zero in a key. So 1 marks an empty slot.
class name_set {
 public:
  static constexpr std::uint64_t empty = 1;

  explicit name_set(allocator& memory) : memory_(memory) {}
  name_set(const name_set&) = delete;
  name_set& operator=(const name_set&) = delete;
  ~name_set() {
    platform::deallocate_array(memory_, positions_, positions_ != nullptr ? mask_ + 1 : 0);
    platform::deallocate_array(memory_, slots_, mask_ + 1);
  }

  // Room for up to `max_names` names, and with `positions` a position for
  // each; false if it cannot be had.
  bool reserve(std::size_t max_names, bool positions = false) {
    std::size_t capacity = 16;
    shift_ = 60;
    while (capacity < 2 * max_names) {
      capacity *= 2;
      --shift_;
    }
    slots_ = platform::allocate_array<std::uint64_t>(memory_, capacity);
    if (slots_ == nullptr) return false;
    for (std::size_t i = 0; i < capacity; ++i) slots_[i] = empty;
    mask_ = capacity - 1;
    if (positions) {
      positions_ = platform::allocate_array<std::int32_t>(memory_, capacity);
      if (positions_ == nullptr) return false;
    }
    return true;
  }

  std::uint64_t* find(std::uint64_t key) const {
    // Fibonacci hashing: the top bits of the product depend on every byte,
    // where the low bits of a short name's key are all zero.
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[i] != empty && slots_[i] != key) i = (i + 1) & mask_;
    return &slots_[i];
  }
  bool contains(std::uint64_t key) const { return *find(key) == key; }
  void insert(std::uint64_t key) { *find(key) = key; }
  // The position kept with the name in `slot` (reserved with positions).
  std::int32_t& position(const std::uint64_t* slot) { return positions_[slot - slots_]; }

 private:
  allocator& memory_;
  std::uint64_t* slots_ = nullptr;
  std::int32_t* positions_ = nullptr;
  std::size_t mask_ = 0;
  int shift_ = 60;
};

void warn_duplicate(message_sink& messages, const table::animdata_record& r,
                    const char* binary_name) {
  // Put together by hand, as the same format would: a table can hold many
  // names twice.
  constexpr std::string_view before = "warning : '";
  constexpr std::string_view middle = "' is present more than once in ";
  const auto name = static_cast<std::size_t>(std::find(r.CofName, r.CofName + 7, '\0') - r.CofName);
  const std::size_t file = std::strlen(binary_name);
  char line[256];
  if (before.size() + name + middle.size() + file + 1 > sizeof line) {
    platform::report(messages, "warning : '%.7s' is present more than once in %s\n", r.CofName,
                     binary_name);
    return;
  }
  char* p = line;
  p = std::copy(before.begin(), before.end(), p);
  p = std::copy(r.CofName, r.CofName + name, p);
  p = std::copy(middle.begin(), middle.end(), p);
  p = std::copy(binary_name, binary_name + file, p);
  *p++ = '\n';
  messages.write(line, static_cast<std::size_t>(p - line));
}

// The report done literally: after each warning, flag every later record of
// the name. Quadratic on many duplicated names; used only when the name set
// cannot be had.
void report_duplicates_by_marking(table::record_buffer* const* records, std::int32_t count,
                                  const char* binary_name, message_sink& messages) {
  for (std::int32_t k = 1; k < count; ++k) {
    table::record_buffer& a = *records[k - 1];
    if (a.bucket != 0 || table::compare_names(a.record, records[k]->record) != 0) continue;
    warn_duplicate(messages, a.record, binary_name);
    a.bucket = 1;
    for (std::int32_t j = k; j < count; ++j) {
      if (table::compare_names(a.record, records[j]->record) == 0) records[j]->bucket = 1;
    }
  }
}

// Clears the bucket bytes of records [from, to) and returns the first
// position k in that range, k > 0, whose record's name equals its
// predecessor's; `to` if there is none.
std::int32_t clear_flags(table::record_buffer* const* records, std::int32_t from, std::int32_t to) {
  std::int32_t repeat = to;
  std::uint64_t previous_key = from > 0 ? table::name_key(records[from - 1]->record) : 0;
  for (std::int32_t k = from; k < to; ++k) {
    records[k]->bucket = 0;
    const std::uint64_t key = table::name_key(records[k]->record);
    if (k > 0 && key == previous_key && repeat == to) repeat = k;
    previous_key = key;
  }
  return repeat;
}

// The report of a large table on `threads` threads, each taking a share of
// the records: they clear the flags, keep every name key and count the
// runs of equal neighbours; the warnings follow from the keys alone here,
// in order, each name with the position of its first warned pair; then the
// threads flag every record at or after that position. False, with nothing
// reported, if the memory for the keys or the names cannot be had.
bool report_on_threads(table::record_buffer* const* records, std::int32_t count,
                       const char* binary_name, allocator& memory, message_sink& messages,
                       unsigned threads) {
  auto* keys = platform::allocate_array<std::uint64_t>(memory, static_cast<std::size_t>(count));
  if (keys == nullptr) return false;
  const auto share = [&](unsigned k) {
    return static_cast<std::int32_t>(
        platform::share_of(static_cast<std::size_t>(count), k, threads));
  };
  // A run: neighbours of one name, two or more. Only the first pair of a run
  // can warn; the names warned about are at most the runs.
  std::size_t runs[platform::most_threads] = {};
  platform::run_on_threads(threads, [&](unsigned k) {
    const std::int32_t from = share(k);
    std::uint64_t previous = from > 0 ? table::name_key(records[from - 1]->record) : 0;
    bool in_run = from > 1 && previous == table::name_key(records[from - 2]->record);
    for (std::int32_t j = from; j < share(k + 1); ++j) {
      records[j]->bucket = 0;
      const std::uint64_t key = table::name_key(records[j]->record);
      keys[j] = key;
      const bool pair = j > 0 && key == previous;
      runs[k] += pair && !in_run;
      in_run = pair;
      previous = key;
    }
  });
  std::size_t total = 0;
  for (unsigned k = 0; k < threads; ++k) total += runs[k];
  bool done = true;
  if (total > 0) {
    name_set warned(memory);
    if (warned.reserve(total, true)) {
      for (std::int32_t k = 1; k < count; ++k) {
        // Within a run the name has been looked at already.
        if (keys[k] != keys[k - 1] || (k > 1 && keys[k - 2] == keys[k])) continue;
        std::uint64_t* slot = warned.find(keys[k]);
        if (*slot == keys[k]) continue;
        warn_duplicate(messages, records[k - 1]->record, binary_name);
        *slot = keys[k];
        warned.position(slot) = k - 1;
      }
      platform::run_on_threads(threads, [&](unsigned k) {
        for (std::int32_t j = share(k); j < share(k + 1); ++j) {
          std::uint64_t* slot = warned.find(keys[j]);
          if (*slot == keys[j] && warned.position(slot) <= j) records[j]->bucket = 1;
        }
      });
    } else {
      done = false;
    }
  }
  platform::deallocate_array(memory, keys, static_cast<std::size_t>(count));
  return done;
}

}  // namespace

void report_duplicates(table::record_buffer* const* records, std::int32_t count,
                       const char* binary_name, allocator& memory, message_sink& messages,
                       unsigned threads) {
  if (count <= 0) return;
  if (threads > platform::most_threads) threads = platform::most_threads;
  if (threads > 1 && count >= parallel_duplicates_minimum &&
      report_on_threads(records, count, binary_name, memory, messages, threads)) {
    return;
  }
  // Nothing is warned about before the first pair of equal neighbours: up
  // to there, each record's flag only becomes 0.
  const std::int32_t first = clear_flags(records, 0, count);
  if (first == count) return;

  // A record is flagged once its name has been warned about at or before its
  // position, so one look-up per record replaces the scan to the end after
  // each warning. At most one name is warned about per two records.
  name_set warned(memory);
  if (!warned.reserve(static_cast<std::size_t>(count) / 2 + 1)) {
    report_duplicates_by_marking(records, count, binary_name, messages);
    return;
  }
  bool any_warned = false;
  std::uint64_t previous_key = table::name_key(records[first - 1]->record);
  for (std::int32_t k = first; k < count; ++k) {
    table::record_buffer& a = *records[k - 1];
    table::record_buffer& b = *records[k];
    const std::uint64_t key = table::name_key(b.record);
    if (key == previous_key && a.bucket == 0) {
      warn_duplicate(messages, a.record, binary_name);
      a.bucket = 1;
      warned.insert(key);
      any_warned = true;
    }
    if (any_warned && warned.contains(key)) b.bucket = 1;
    previous_key = key;
  }
}

void report_misaligned_lines(const table::text_table& records, const char* text_name,
                             message_sink& messages) {
  const table::misaligned_lines& lines = records.misaligned();
  for (int i = 0; i < lines.listed_count; ++i) {
    platform::report(messages, "warning : %s line %lli does not hold one record of 147 values\n",
                     text_name, static_cast<long long>(lines.listed[i]));
  }
  if (lines.more > 0) {
    platform::report(messages, "warning : %s has %lli more lines that do not hold one record\n",
                     text_name, static_cast<long long>(lines.more));
  }
}

outcome text_to_binary(const char* text_name, const char* binary_name, table::text_table& records,
                       allocator& memory, message_sink& messages, unsigned threads) {
  std::FILE* input = platform::open_for_reading(text_name);
  if (input == nullptr) return outcome::cannot_open_input;
  table::read_status read;
  {
    // Read in place through a mapping where the system allows; through a
    // window that is refilled otherwise.
    const platform::mapped_file mapping(input, platform::file_size(input));
    if (mapping.mapped()) {
      table::byte_source in(mapping.data(), mapping.size());
      table::read_options options;
      options.threads = threads;
      read = table::read_text_table(in, records, messages, options);
    } else {
      table::byte_source in(input, memory);
      read = table::read_text_table(in, records, messages);
    }
  }
  std::fclose(input);
  if (read == table::read_status::read_error) return outcome::cannot_read_input;
  if (read == table::read_status::out_of_memory) return outcome::stopped;

  platform::output_file file;
  if (!file.open(binary_name)) return outcome::cannot_open_output;
  platform::out_stream out(file, platform::line_ends::binary, memory);
  table::write_binary_table(out, records.animdata_records(), records.count(), memory, threads);
  // A failed write, flush or close must not pass for a finished table.
  if (!out.flush() || !file.commit()) return outcome::cannot_write_output;
  return outcome::done;
}

}  // namespace quorvex::convert
