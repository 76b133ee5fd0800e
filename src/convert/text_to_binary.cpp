// The text side of the public interface: a text table's records in line
// order, the duplicate report, and the conversion of a text table into the
// binary table.
#include <cstdint>

#include "convert/common.h"
#include "platform/memory.h"
#include "platform/out_stream.h"
#include "table/binary_table.h"
#include "table/scan.h"
#include "table/text_reader.h"

namespace quorvex {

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
  ~name_set() { platform::deallocate_array(memory_, slots_, slots_ != nullptr ? mask_ + 1 : 0); }

  // Room for up to `max_names` names; false if it cannot be had.
  bool reserve(std::size_t max_names) {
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
    return true;
  }

  std::uint64_t* find(std::uint64_t key) const {
    // Fibonacci hashing: the top bits of the product depend on every byte,
    // where the low bits of a short name's key are all zero.
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[i] != empty && slots_[i] != key) i = (i + 1) & mask_;
    return &slots_[i];
  }
  // Adds the name; false if it was there already.
  bool insert(std::uint64_t key) {
    std::uint64_t* slot = find(key);
    if (*slot == key) return false;
    *slot = key;
    return true;
  }

 private:
  allocator& memory_;
  std::uint64_t* slots_ = nullptr;
  std::size_t mask_ = 0;
  int shift_ = 60;
};

// Below this many records the duplicate report runs on one thread.
constexpr std::size_t parallel_duplicates_minimum = 65536;

// Tells each name that stands on two neighbouring records once, in the order
// of its first such pair, spelled as the first record of that pair. Only
// the first pair of a run of equal neighbours can be such a pair, and it is
// one unless an earlier run had the same name; so the report needs the runs
// and the names already told, and leaves the records as they are.
void report_duplicates(const table::record_buffer* const* records, const std::int64_t* lines,
                       std::int64_t count, observer& events, allocator& memory,
                       const platform::parallel_plan& plan) {
  if (count < 2) return;
  const auto n = static_cast<std::size_t>(count);
  // Every name key, kept where memory allows, so that each is worked out
  // once; otherwise worked out again where needed.
  std::uint64_t* keys = platform::allocate_array<std::uint64_t>(memory, n);
  const auto key = [&](std::size_t j) {
    return keys != nullptr ? keys[j] : table::name_key(records[j]->record);
  };
  const auto starts_run = [&](std::size_t j) {
    return key(j) == key(j - 1) && (j < 2 || key(j - 2) != key(j));
  };
  const unsigned threads = plan.threads_for(n, parallel_duplicates_minimum);
  if (keys != nullptr) {
    plan.for_shares(n, threads, [&](unsigned, std::size_t from, std::size_t to) {
      for (std::size_t j = from; j < to; ++j) keys[j] = table::name_key(records[j]->record);
    });
  }
  // The runs, counted in shares, and where the first of each share begins.
  std::size_t runs[platform::most_threads] = {};
  std::size_t first_run[platform::most_threads];
  plan.for_shares(n, threads, [&](unsigned k, std::size_t from, std::size_t to) {
    first_run[k] = to;
    for (std::size_t j = from > 1 ? from : 1; j < to; ++j) {
      if (!starts_run(j)) continue;
      if (runs[k]++ == 0) first_run[k] = j;
    }
  });
  std::size_t total = 0;
  std::size_t first = n;
  for (unsigned k = 0; k < threads; ++k) {
    total += runs[k];
    if (first == n && runs[k] > 0) first = first_run[k];
  }
  const auto tell = [&](std::size_t j) {
    const table::animdata_record& r = records[j - 1]->record;
    record_view view = convert::view_of(r, table::name_hash(r.CofName));
    if (lines != nullptr) view.line = lines[j - 1];
    events.duplicate_name(view);
  };
  if (total > 0) {
    name_set told(memory);
    if (told.reserve(total)) {
      for (std::size_t j = first; j < n; ++j) {
        if (starts_run(j) && told.insert(key(j))) tell(j);
      }
    } else {
      // No memory for the names told: a run's name was told already if an
      // earlier run had it, which is looked for among the runs before it.
      for (std::size_t j = first; j < n; ++j) {
        if (!starts_run(j)) continue;
        bool earlier = false;
        for (std::size_t i = first; i < j && !earlier; ++i)
          earlier = starts_run(i) && key(i) == key(j);
        if (!earlier) tell(j);
      }
    }
  }
  platform::deallocate_array(memory, keys, n);
}

}  // namespace

struct text_table::impl {
  impl(observer& events, const options& how)
      : memory(convert::memory_of(how)),
        plan(convert::plan_of(how)),
        events(events),
        store(memory),
        keep_lines(how.keep_lines) {}

  status read(table::byte_source& in) {
    if (was_read) return status::read_failed;
    was_read = true;
    return table::read_text_table(in, store, events, plan, keep_lines);
  }

  allocator& memory;
  platform::parallel_plan plan;
  observer& events;
  table::record_store store;
  bool keep_lines;
  bool was_read = false;
};

text_table::text_table(observer& events, const options& how) {
  convert::make_in<impl>(storage_, events, how);
}

text_table::~text_table() {
  self().~impl();
}

text_table::impl& text_table::self() const {
  return convert::held_in<impl>(storage_);
}

status text_table::read(const unsigned char* data, std::size_t size) {
  table::byte_source in(data, size);
  return self().read(in);
}

status text_table::read(std::FILE* file) {
  if (file == nullptr) return status::read_failed;
  table::byte_source in(file, self().memory);
  return self().read(in);
}

std::int64_t text_table::size() const {
  return self().store.count();
}

std::int64_t text_table::data_lines() const {
  return self().store.shape().data_lines;
}

std::int64_t text_table::records_met() const {
  return self().store.shape().records;
}

record_view text_table::record(std::int64_t i) const {
  if (i < 0 || i >= self().store.count()) return {};
  const table::record_buffer& r = *self().store.animdata_records()[i];
  record_view view = convert::view_of(r.record, r.bucket);
  if (self().store.lines() != nullptr) view.line = self().store.lines()[i];
  return view;
}

status text_table::write_binary(byte_sink& out) const {
  platform::out_stream stream(out, platform::line_ends::binary, self().memory);
  table::write_binary_table(stream, self().store.animdata_records(), self().store.count(),
                            self().memory, self().plan);
  return stream.flush() ? status::ok : status::write_failed;
}

void text_table::report_header() const {
  if (!self().store.header_found()) self().events.header_line_missing();
}

void text_table::report_lines() const {
  const table::misaligned_lines& lines = self().store.misaligned();
  for (int i = 0; i < lines.listed_count; ++i) self().events.line_not_one_record(lines.listed[i]);
  if (lines.more > 0) self().events.more_lines_not_one_record(lines.more);
}

void text_table::report_values() const {
  const table::value_notes& values = self().store.values();
  for (int i = 0; i < values.listed_count; ++i) {
    const table::value_notes::note& n = values.listed[i];
    self().events.value_not_stored_as_written({n.line, n.column, n.written, n.written_length,
                                               n.written_cut, n.stored, n.stored_name,
                                               n.stored_name_length});
  }
  if (values.more > 0) self().events.more_values_not_stored_as_written(values.more);
}

void text_table::report_duplicates() const {
  quorvex::report_duplicates(self().store.animdata_records(), self().store.lines(),
                             self().store.count(), self().events, self().memory, self().plan);
}

namespace {

// The one way a text table becomes a binary table, once it has been read:
// only a text that holds one record per line, and not more records than a
// binary table may hold, is written.
status write_read_table(const text_table& table, status read, output& out, observer& events) {
  if (read != status::ok) return read;
  status refused = status::ok;
  if (table.data_lines() != table.records_met()) {
    events.lines_and_records_differ(table.data_lines(), table.records_met());
    refused = status::lines_and_records_differ;
  } else if (table.size() > most_records) {
    events.too_many_records(table.size());
    refused = status::too_many_records;
  }
  if (refused != status::ok) {
    table.report_header();
    table.report_lines();
    return refused;
  }
  byte_sink* sink = out.open();
  if (sink == nullptr) return status::cannot_open_output;
  if (table.write_binary(*sink) != status::ok || !out.commit()) return status::write_failed;
  events.converted(table.size());
  table.report_header();
  table.report_lines();
  table.report_values();
  events.flush();
  table.report_duplicates();
  events.flush();
  return status::ok;
}

}  // namespace

status text_to_binary(const unsigned char* data, std::size_t size, output& out, observer& events,
                      const options& how) {
  text_table table(events, how);
  const status read = table.read(data, size);
  return write_read_table(table, read, out, events);
}

status text_to_binary(std::FILE* file, output& out, observer& events, const options& how) {
  text_table table(events, how);
  const status read = table.read(file);
  return write_read_table(table, read, out, events);
}

}  // namespace quorvex
