// What the fuzz targets share: a check that aborts with the failed
// condition, the three services the library is given (an allocator that can
// refuse, a message sink that keeps what it is told, a byte sink into
// memory), and the model of the two file forms the targets check the library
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
#include <string>
#include <vector>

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

// Keeps every message, in order, so that a target can compare them; the
// library's messages never reach libFuzzer's output.
class message_capture final : public message_sink {
 public:
  void write(const char* text, std::size_t size) override { text_.append(text, size); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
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

// The duplicate warnings the model expects for text lines that read back as
// `lines`, each with the plain LF a message sink receives (the console makes
// the CR LF), naming the binary table "AnimData.qz".
inline std::string expected_warnings(const std::vector<model::record>& lines) {
  std::string text;
  for (const std::string& name : model::duplicate_names(lines)) {
    std::string warning = model::duplicate_warning(name);
    FUZZ_CHECK(warning.size() >= 2 && warning.compare(warning.size() - 2, 2, "\r\n") == 0);
    warning.erase(warning.size() - 2, 1);
    text += warning;
  }
  return text;
}

}  // namespace quorvex::fuzz
