// What the fuzz targets share: a check that aborts with the failed
// condition, the services the library is given (an allocator that can
// refuse, an observer that keeps what it is told, a byte sink into memory),
// and the model of the two file forms the targets check the library
// against.
//
// The model is the table generator's (tools/tablegen), written from the
// formats and sharing no code with the library, so that a fault in the
// library cannot hide itself by agreeing with its own check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvex/quorvex.h"
#include "quorvex/sinks.h"
#include "tablegen/table_gen.h"

namespace quorvex::fuzz {

namespace model = quorvex::tablegen;

[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::quorvex::fuzz::fail(#condition, __FILE__, __LINE__))

// malloc and free, for as many requests as it is granted (all of them
// unless told otherwise); every request after those fails, which sends the
// library down its paths for memory that cannot be had.
class test_allocator final : public allocator {
 public:
  static constexpr std::size_t unlimited = SIZE_MAX;
  explicit test_allocator(std::size_t granted = unlimited) : left_(granted) {}
  // From now on, `granted` more requests succeed.
  void grant(std::size_t granted) { left_ = granted; }
  void* allocate(std::size_t size) noexcept override {
    if (left_ == 0) return nullptr;
    if (left_ != unlimited) --left_;
    return std::malloc(size);
  }
  void deallocate(void* block, std::size_t) noexcept override { std::free(block); }

 private:
  std::size_t left_;
};

// A name told as a duplicate: the name as printed, and its bucket.
using told_name = std::pair<std::string, int>;

// Keeps what a target compares of the events, in order: the duplicated
// names, the lines that do not hold one record, and whether anything else
// was told (memory refused above all).
class event_log final : public observer {
 public:
  void memory_refused(const memory_refusal&) override { ++others_; }
  void converted(std::int64_t) override { ++others_; }
  void lines_and_records_differ(std::int64_t, std::int64_t) override { ++others_; }
  void too_many_records(std::int64_t) override { ++others_; }
  void header_line_missing() override { ++headers_missing_; }
  void line_not_one_record(std::int64_t line) override { lines_.push_back(line); }
  void more_lines_not_one_record(std::int64_t count) override { more_lines_ += count; }
  void duplicate_name(const record_view& first) override {
    names_.push_back({std::string(first.name, first.name_length), first.bucket});
  }

  const std::vector<told_name>& names() const { return names_; }
  const std::vector<std::int64_t>& lines() const { return lines_; }
  std::int64_t more_lines() const { return more_lines_; }
  int headers_missing() const { return headers_missing_; }
  int others() const { return others_; }
  void clear() { *this = event_log(); }

 private:
  std::vector<told_name> names_;
  std::vector<std::int64_t> lines_;
  std::int64_t more_lines_ = 0;
  int headers_missing_ = 0;
  int others_ = 0;
};

// An output table, kept in memory.
class vector_sink final : public byte_sink {
 public:
  bool write(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const char*>(data);
    bytes_.append(bytes, size);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Checks that the library's view of a record is the model's record.
inline void check_record(const record_view& v, const model::record& e) {
  FUZZ_CHECK(std::memcmp(v.name, e.bytes.data(), model::name_field_size) == 0);
  FUZZ_CHECK(v.name_length == model::printed_length(e.bytes.data()));
  FUZZ_CHECK(v.frames_per_direction == model::frames_per_direction(e));
  FUZZ_CHECK(v.animation_speed == model::animation_speed(e));
  FUZZ_CHECK(std::memcmp(v.frame_data, e.bytes.data() + model::frame_offset, model::frame_count) ==
             0);
  FUZZ_CHECK(v.bucket == model::name_hash(e));
}

// The duplicated names the model expects for text lines that read back as
// `lines`, each with the bucket of the first record of its first pair.
inline std::vector<told_name> expected_names(std::span<const model::record> lines) {
  std::vector<told_name> told;
  for (const std::string& name : model::duplicate_names(lines)) {
    const model::record as_named = model::make_raw_record(name, 0, 0);
    std::size_t k = 1;
    while (model::compare_names(lines[k - 1], lines[k]) != 0 ||
           model::compare_names(lines[k - 1], as_named) != 0) {
      ++k;
    }
    told.push_back({name, model::name_hash(lines[k - 1])});
  }
  return told;
}

}  // namespace quorvex::fuzz
