// Helpers shared by the unit tests: the services a conversion is given
// (memory that can be refused on purpose and checks that it all comes back,
// an observer that keeps every event, a byte sink and an output that keep
// what they receive and can refuse it), byte sources over memory or over a
// file read through a chosen window, exact-size copies of byte strings (so
// that the sanitizers see any read past the end), scratch directories and
// files, records built from a name, and the tables of the independent model
// in tools/tablegen as bytes and as the events they lead to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "quorvex/quorvex.h"
#include "quorvex/sinks.h"
#include "table/record.h"
#include "table/scan.h"
#include "tablegen/table_gen.h"

namespace quorvex::test {

// Memory from malloc that can be refused on purpose: the n-th request and
// every later one (memory running out), the n-th request alone (a passing
// shortage), every request of an exact size, or the requests a rule picks.
// Counts the requests, records each refusal, and checks that every block
// comes back once, with the size it was asked for. Safe to share between
// threads.
class failing_allocator final : public allocator {
 public:
  struct refusal {
    std::size_t size;
    std::size_t ordinal;  // the request's number, 1 for the first
    bool operator==(const refusal&) const = default;
  };

  failing_allocator() = default;
  failing_allocator(const failing_allocator&) = delete;
  failing_allocator& operator=(const failing_allocator&) = delete;
  // A block never given back is a failure of the running test.
  ~failing_allocator() override {
    const std::string found = problems();
    if (!found.empty()) ADD_FAILURE() << found;
    for (const auto& [block, size] : live_) std::free(block);
  }

  // Refuses request number `n` (counting from 1) and every later one.
  void refuse_from(std::size_t n) {
    const std::lock_guard<std::mutex> lock(mutex_);
    refuse_from_ = n;
  }
  // Refuses request number `n` alone; the requests after it succeed.
  void refuse_only(std::size_t n) {
    const std::lock_guard<std::mutex> lock(mutex_);
    refuse_only_ = n;
  }
  // Refuses from the next request on.
  void refuse_from_now_on() {
    const std::lock_guard<std::mutex> lock(mutex_);
    refuse_from_ = requests_ + 1;
  }
  // Refuses every request for which `rule(size, ordinal)` is true.
  void refuse_if(std::function<bool(std::size_t size, std::size_t ordinal)> rule) {
    const std::lock_guard<std::mutex> lock(mutex_);
    rule_ = std::move(rule);
  }
  // Refuses every request of exactly `size` bytes.
  void refuse_size(std::size_t size) {
    const std::lock_guard<std::mutex> lock(mutex_);
    refused_sizes_.insert(size);
  }

  void* allocate(std::size_t size) noexcept override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
    sizes_.push_back(size);
    if (size == 0) errors_ += "a request for 0 bytes\n";
    if (requests_ >= refuse_from_ || requests_ == refuse_only_ || refused_sizes_.count(size) != 0 ||
        (rule_ && rule_(size, requests_))) {
      refusals_.push_back({size, requests_});
      return nullptr;
    }
    void* block = std::malloc(size);
    if (block != nullptr) live_[block] = size;
    return block;
  }

  void deallocate(void* block, std::size_t size) noexcept override {
    if (block == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = live_.find(block);
    if (it == live_.end()) {
      errors_ += "a block given back that is not held\n";
      return;
    }
    if (it->second != size) {
      errors_ += "a block of " + std::to_string(it->second) + " bytes given back as " +
                 std::to_string(size) + " bytes\n";
    }
    std::free(block);
    live_.erase(it);
  }

  std::size_t requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // The size of every request so far, in order.
  std::vector<std::size_t> request_sizes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }
  std::vector<refusal> refusals() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return refusals_;
  }
  bool refused() const { return !refusals().empty(); }
  bool refused_size(std::size_t size) const {
    for (const refusal& r : refusals()) {
      if (r.size == size) return true;
    }
    return false;
  }
  std::size_t blocks_held() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
  }

  // What went wrong so far, one line each: blocks still held, blocks given
  // back twice, unknown or with another size, requests for 0 bytes. Empty if
  // nothing did.
  std::string problems() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string found = errors_;
    for (const auto& [block, size] : live_) {
      found += "a block of " + std::to_string(size) + " bytes never given back\n";
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::size_t requests_ = 0;
  std::size_t refuse_from_ = SIZE_MAX;
  std::size_t refuse_only_ = 0;
  std::function<bool(std::size_t, std::size_t)> rule_;
  std::set<std::size_t> refused_sizes_;
  std::vector<std::size_t> sizes_;
  std::vector<refusal> refusals_;
  std::map<void*, std::size_t> live_;
  std::string errors_;
};

inline std::ostream& operator<<(std::ostream& out, const failing_allocator::refusal& r) {
  return out << "{" << r.size << " bytes, request " << r.ordinal << "}";
}

// ---------------------------------------------------------------------------
// Events.

enum class event_kind {
  memory_refused,
  converted,
  lines_and_records_differ,
  too_many_records,
  header_line_missing,
  line_not_one_record,
  more_lines_not_one_record,
  value_not_stored_as_written,
  more_values_not_stored_as_written,
  duplicate_name,
  flush,
};

// One event as an observer received it, with what it carried. Fields an
// event does not carry keep their defaults, so that two events compare
// equal when they say the same.
struct event {
  event_kind kind;
  // memory_refused: the bytes asked for; converted, too_many_records and
  // the two "more" events: the count; lines_and_records_differ: the lines;
  // line_not_one_record and value_not_stored_as_written: the line.
  std::int64_t number = 0;
  // lines_and_records_differ: the records; value_not_stored_as_written: the
  // column; memory_refused (record_buffer): the index.
  std::int64_t second = -1;
  allocation what = allocation::hash_node;  // memory_refused
  // memory_refused (hash_node): the name field up to its first zero byte, at
  // most 7 bytes; duplicate_name: the name as printed; value_not_stored_as_
  // written: the field as written.
  std::string name = {};
  // memory_refused (hash_node) and duplicate_name: the bucket.
  int bucket = -1;
  // value_not_stored_as_written: the stored value, as the text table shows it.
  std::string stored = {};
  bool cut = false;  // value_not_stored_as_written: the number was cut

  bool operator==(const event&) const = default;
};

inline const char* kind_name(event_kind kind) {
  switch (kind) {
    case event_kind::memory_refused:
      return "memory_refused";
    case event_kind::converted:
      return "converted";
    case event_kind::lines_and_records_differ:
      return "lines_and_records_differ";
    case event_kind::too_many_records:
      return "too_many_records";
    case event_kind::header_line_missing:
      return "header_line_missing";
    case event_kind::line_not_one_record:
      return "line_not_one_record";
    case event_kind::more_lines_not_one_record:
      return "more_lines_not_one_record";
    case event_kind::value_not_stored_as_written:
      return "value_not_stored_as_written";
    case event_kind::more_values_not_stored_as_written:
      return "more_values_not_stored_as_written";
    case event_kind::duplicate_name:
      return "duplicate_name";
    case event_kind::flush:
      return "flush";
  }
  return "?";
}

inline const char* allocation_name(allocation what) {
  switch (what) {
    case allocation::hash_node:
      return "hash_node";
    case allocation::sorted_name_index:
      return "sorted_name_index";
    case allocation::records_array:
      return "records_array";
    case allocation::record_buffer:
      return "record_buffer";
  }
  return "?";
}

inline std::ostream& operator<<(std::ostream& out, const event& e) {
  out << kind_name(e.kind);
  if (e.kind == event_kind::memory_refused) out << " " << allocation_name(e.what);
  if (e.number != 0) out << " " << e.number;
  if (e.second != -1) out << " " << e.second;
  if (!e.name.empty()) out << " " << testing::PrintToString(e.name);
  if (e.bucket != -1) out << " bucket " << e.bucket;
  if (!e.stored.empty()) out << " stored " << testing::PrintToString(e.stored);
  if (e.cut) out << " cut";
  return out;
}

inline void PrintTo(const event& e, std::ostream* out) {
  *out << e;
}

// The events a test expects, made as an observer would receive them.
namespace ev {

// A node: 16 bytes, two references wide.
inline event node_refused(std::string_view name, int bucket) {
  event e{event_kind::memory_refused, 16};
  e.what = allocation::hash_node;
  e.name = name;
  e.bucket = bucket;
  return e;
}
inline event index_refused(std::int64_t bytes) {
  event e{event_kind::memory_refused, bytes};
  e.what = allocation::sorted_name_index;
  return e;
}
inline event slots_refused(std::int64_t bytes) {
  event e{event_kind::memory_refused, bytes};
  e.what = allocation::records_array;
  return e;
}
// A record buffer: the record's 160 bytes and its bucket byte.
inline event record_refused(std::int64_t index) {
  event e{event_kind::memory_refused, 161, index};
  e.what = allocation::record_buffer;
  return e;
}
inline event converted(std::int64_t records) {
  return {event_kind::converted, records};
}
inline event lines_and_records_differ(std::int64_t lines, std::int64_t records) {
  return {event_kind::lines_and_records_differ, lines, records};
}
inline event line_not_one_record(std::int64_t line) {
  return {event_kind::line_not_one_record, line};
}
inline event more_lines_not_one_record(std::int64_t count) {
  return {event_kind::more_lines_not_one_record, count};
}
inline event duplicate_name(std::string_view name, int bucket) {
  event e{event_kind::duplicate_name};
  e.name = name;
  e.bucket = bucket;
  return e;
}
inline event flush() {
  return {event_kind::flush};
}

}  // namespace ev

// An observer that keeps every event, in order, with what it carried.
class recorder final : public observer {
 public:
  void memory_refused(const memory_refusal& r) override {
    event e{event_kind::memory_refused, r.bytes};
    e.what = r.what;
    if (r.what == allocation::hash_node) {
      e.name = printed(r.name, 7);
      e.bucket = r.bucket;
    }
    if (r.what == allocation::record_buffer) e.second = r.index;
    events_.push_back(e);
  }
  void converted(std::int64_t records) override { events_.push_back(ev::converted(records)); }
  void lines_and_records_differ(std::int64_t lines, std::int64_t records) override {
    events_.push_back(ev::lines_and_records_differ(lines, records));
  }
  void too_many_records(std::int64_t records) override {
    events_.push_back({event_kind::too_many_records, records});
  }
  void header_line_missing() override { events_.push_back({event_kind::header_line_missing}); }
  void line_not_one_record(std::int64_t line) override {
    events_.push_back(ev::line_not_one_record(line));
  }
  void more_lines_not_one_record(std::int64_t count) override {
    events_.push_back(ev::more_lines_not_one_record(count));
  }
  void value_not_stored_as_written(const value_note& note) override {
    event e{event_kind::value_not_stored_as_written, note.line, note.column};
    e.name.assign(note.written, note.written_length);
    e.cut = note.written_cut;
    e.stored = note.column == 0 ? std::string(note.stored_name, note.stored_name_length)
                                : std::to_string(note.stored);
    events_.push_back(e);
  }
  void more_values_not_stored_as_written(std::int64_t count) override {
    events_.push_back({event_kind::more_values_not_stored_as_written, count});
  }
  void duplicate_name(const record_view& first) override {
    events_.push_back(
        ev::duplicate_name(std::string_view(first.name, first.name_length), first.bucket));
  }
  void flush() override { events_.push_back(ev::flush()); }

  const std::vector<event>& events() const { return events_; }
  void clear() { events_.clear(); }
  // How many events of this kind were received.
  std::size_t count(event_kind kind) const {
    std::size_t n = 0;
    for (const event& e : events_) n += e.kind == kind;
    return n;
  }

 private:
  // The bytes of a name field up to its first zero byte, at most `most`.
  static std::string printed(const char* field, std::size_t most) {
    if (field == nullptr) return "(null)";
    std::size_t n = 0;
    while (n < most && field[n] != '\0') ++n;
    return std::string(field, n);
  }

  std::vector<event> events_;
};

// ---------------------------------------------------------------------------
// Outputs.

// Keeps every byte written, in order. Can refuse the write that would take
// it past a number of bytes, or the n-th write, and then every later one;
// counts the writes made after a refusal, which a writer must not make.
class vector_sink final : public byte_sink {
 public:
  vector_sink() = default;
  explicit vector_sink(std::size_t accepted_bytes) : limit_(accepted_bytes) {}

  // Refuses write number `n` (counting from 1) and every later one.
  void refuse_write(std::size_t n) { refuse_write_ = n; }

  bool write(const void* data, std::size_t size) override {
    ++writes_;
    if (refused_) ++writes_after_refusal_;
    if (refused_ || writes_ >= refuse_write_ || size > limit_ - bytes_.size()) {
      refused_ = true;
      return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return true;
  }

  const std::vector<unsigned char>& bytes() const { return bytes_; }
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }
  std::size_t writes() const { return writes_; }
  std::size_t writes_after_refusal() const { return writes_after_refusal_; }
  bool refused() const { return refused_; }

 private:
  std::size_t limit_ = SIZE_MAX;
  std::size_t refuse_write_ = SIZE_MAX;
  std::vector<unsigned char> bytes_;
  std::size_t writes_ = 0;
  std::size_t writes_after_refusal_ = 0;
  bool refused_ = false;
};

// An output kept in memory: its sink, whether it was opened and committed.
// Can refuse to open, or fail its commit.
class memory_output final : public output {
 public:
  byte_sink* open() override {
    ++opens_;
    return refuse_open_ ? nullptr : &sink_;
  }
  bool commit() override {
    ++commits_;
    return !fail_commit_;
  }

  void refuse_open() { refuse_open_ = true; }
  void fail_commit() { fail_commit_ = true; }

  vector_sink& sink() { return sink_; }
  std::string str() const { return sink_.str(); }
  int opens() const { return opens_; }
  // commit() was called and succeeded: the output stands, whole.
  bool committed() const { return commits_ > 0 && !fail_commit_; }
  int commits() const { return commits_; }
  // Nothing was opened, nothing written, nothing committed.
  bool untouched() const { return opens_ == 0 && sink_.writes() == 0 && commits_ == 0; }

 private:
  vector_sink sink_;
  int opens_ = 0;
  int commits_ = 0;
  bool refuse_open_ = false;
  bool fail_commit_ = false;
};

// ---------------------------------------------------------------------------
// Bytes and files.

inline const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Reads a whole file from its start.
inline std::string read_all(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  return text;
}

// A heap block holding exactly the bytes of `bytes`, nothing more.
inline std::unique_ptr<unsigned char[]> exact_copy(std::string_view bytes) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// A temporary file holding `bytes`, positioned at its start; null on failure.
inline std::FILE* temporary_file(std::string_view bytes) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fclose(f);
    return nullptr;
  }
  std::rewind(f);
  return f;
}

// Where a byte source reads from: memory (window 0), or a temporary file
// through a window of that many bytes; default_window is the source's own.
constexpr std::size_t from_memory = 0;
constexpr std::size_t default_window = SIZE_MAX;

// Windows that split lines and numbers anywhere: single bytes, windows
// smaller than the reads that parse straight from the buffer (24 bytes) and
// than the 64-byte runs of byte values, the source's small buffer, and its
// default window, which comes from the allocator.
inline const std::vector<std::size_t>& all_windows() {
  static const std::vector<std::size_t> windows = {from_memory,   1, 2, 3, 7, 24, 64, 4096,
                                                   default_window};
  return windows;
}

inline std::string window_name(std::size_t window) {
  if (window == from_memory) return "memory";
  if (window == default_window) return "default_window";
  return "window_" + std::to_string(window);
}

// A byte source over `bytes`, read from an exact-size copy in memory or from
// a temporary file through the given window.
class source_of {
 public:
  source_of(std::string_view bytes, std::size_t window, allocator& memory = system_allocator()) {
    if (window == from_memory) {
      data_ = exact_copy(bytes);
      source_.emplace(data_.get(), bytes.size());
      return;
    }
    file_ = temporary_file(bytes);
    EXPECT_NE(file_, nullptr) << "no temporary file";
    if (window == default_window) {
      source_.emplace(file_, memory);
    } else {
      source_.emplace(file_, memory, window);
    }
  }
  source_of(const source_of&) = delete;
  source_of& operator=(const source_of&) = delete;
  ~source_of() {
    source_.reset();
    if (file_ != nullptr) std::fclose(file_);
  }

  table::byte_source& in() { return *source_; }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::FILE* file_ = nullptr;
  std::optional<table::byte_source> source_;
};

// A fresh, empty directory that is the current directory while the object
// lives; removed with its content afterwards.
class scratch_directory {
 public:
  scratch_directory() {
    namespace fs = std::filesystem;
    previous_ = fs::current_path();
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path() / ("quorvex_unit_" + std::to_string(seed()));
      if (fs::create_directory(candidate)) dir_ = candidate;
    }
    EXPECT_FALSE(dir_.empty()) << "no scratch directory";
    if (!dir_.empty()) fs::current_path(dir_);
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  ~scratch_directory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool ready() const { return !dir_.empty(); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

// Creates or replaces a file in the current directory.
inline void make_file(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  ASSERT_NE(f, nullptr) << name;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(std::fclose(f), 0);
}

// A stream opened for reading from the file `name` of the current directory,
// holding `bytes`, whose descriptor then leads to a file open for writing
// only ("unreadable"): every read from it fails with an error, not at an
// end. Null if it cannot be set up.
inline std::FILE* unreadable_stream(const char* name, std::string_view bytes) {
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  std::FILE* in = std::fopen(name, "rb");
  std::FILE* write_only = std::fopen("unreadable", "wb");
  bool ready = in != nullptr && write_only != nullptr;
#ifdef _WIN32
  ready = ready && _dup2(_fileno(write_only), _fileno(in)) == 0;
#else
  ready = ready && dup2(fileno(write_only), fileno(in)) != -1;
#endif
  if (write_only != nullptr) std::fclose(write_only);
  if (!ready && in != nullptr) {
    std::fclose(in);
    in = nullptr;
  }
  return in;
}

// The bytes of a file of the current directory, or "(absent)".
inline std::string file_bytes(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return "(absent)";
  std::string bytes = read_all(f);
  std::fclose(f);
  return bytes;
}

// ---------------------------------------------------------------------------
// Records and the model's tables.

// A record whose name field holds the first 8 bytes of `name` (zero-filled),
// with every other byte zero.
inline table::animdata_record named(std::string_view name) {
  table::animdata_record r{};
  std::memcpy(r.CofName, name.data(), name.size() < 8 ? name.size() : 8);
  return r;
}

// A record of the model from its name field as stored (zero bytes kept,
// zero-filled to 8), its two values and FrameData all 0 but the first
// `first_frame`.
inline tablegen::record model_record(std::string_view name_field, std::int32_t frames_per_direction,
                                     std::int32_t animation_speed, unsigned char first_frame = 0) {
  const unsigned char frames[1] = {first_frame};
  return tablegen::make_raw_record(name_field, frames_per_direction, animation_speed, frames);
}

// The three files of a table of the independent model, as bytes: the binary
// table, the text the tool writes from it, and the binary table the tool
// writes back from that text.
struct model_files {
  std::string binary;
  std::string text;
  std::string rewritten;
};

inline model_files files_of(const tablegen::generated_table& table) {
  model_files files;
  const auto into = [](std::string& bytes) {
    return [&bytes](const char* data, std::size_t size) {
      bytes.append(data, size);
      return true;
    };
  };
  EXPECT_TRUE(tablegen::write_binary_table(table, into(files.binary)));
  EXPECT_TRUE(tablegen::write_expected_text(table, into(files.text)));
  EXPECT_TRUE(tablegen::write_expected_binary(table, into(files.rewritten)));
  return files;
}

// The duplicate names the model expects when the records read back from
// text lines are `lines`, in this order, as events.
// Each carries the bucket of the first record of the name's first pair,
// whose name field may hold bytes after its end.
inline std::vector<event> duplicate_events(std::span<const tablegen::record> lines) {
  std::vector<event> events;
  for (const std::string& name : tablegen::duplicate_names(lines)) {
    const tablegen::record as_named = tablegen::make_raw_record(name, 0, 0);
    std::size_t k = 1;
    while (tablegen::compare_names(lines[k - 1], lines[k]) != 0 ||
           tablegen::compare_names(lines[k - 1], as_named) != 0) {
      ++k;
    }
    events.push_back(ev::duplicate_name(name, tablegen::name_hash(lines[k - 1])));
  }
  return events;
}

// The same for the text of a generated table.
inline std::vector<event> duplicate_events(const tablegen::generated_table& table) {
  std::vector<tablegen::record> lines;
  for (const std::uint32_t i : table.text_order) lines.push_back(table.records[i]);
  return duplicate_events(lines);
}

// The events of a text table converted whole into a binary table: the
// count, a flush, the duplicated names and a flush.
inline std::vector<event> converted_text_events(std::int64_t records,
                                                const std::vector<event>& duplicates) {
  std::vector<event> events = {ev::converted(records), ev::flush()};
  events.insert(events.end(), duplicates.begin(), duplicates.end());
  events.push_back(ev::flush());
  return events;
}

}  // namespace quorvex::test
