// Every text the tool prints, in one place (messages.cpp): the banner, the
// fatal errors, the loader's messages and the words for each event of a
// conversion. A new message is one more function here and its text there.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "quorvex/quorvex.h"

namespace quorvex::cli {

// The names the tool writes and shows, spelled as it spells them.
constexpr const char* text_file_name = "AnimData.txt";
constexpr const char* binary_file_name = "AnimData.qz";
constexpr const char* error_file_name = "error.txt";

enum class direction { binary_to_text, text_to_binary };

// Prints on standard output (`out`), and for a fatal error on standard
// error and into "error.txt" (fatal_error). As an observer of a conversion
// it prints each event in the tool's words, then hands it on to `also`, if
// given.
class messages final : public observer {
 public:
  explicit messages(platform::console& out, observer* also = nullptr) : out_(out), also_(also) {}

  // The conversion whose events follow.
  void converting(direction way) { way_ = way; }
  // The file the run reads: a fatal error never writes "error.txt" over it.
  void reading(const platform::file_identity& input) { input_ = input; }

  // "quorvex v. 2.1", first on every run, flushed at once.
  void banner();

  // The loader, with the path as typed.
  void cannot_open_input(const char* path);
  void too_big(const char* path, std::int64_t size);
  void cannot_copy(const char* path, std::int64_t size);
  void disk_error(const char* path);
  void empty(const char* path);

  // Fatal errors: each prints its message through fatal_error and gives the
  // exit code for main to return at once.
  [[nodiscard]] int usage();
  [[nodiscard]] int not_a_table_name(const char* argument);
  [[nodiscard]] int cannot_open_text();  // "AnimData.txt", for reading or writing
  [[nodiscard]] int cannot_open_binary_for_writing();
  [[nodiscard]] int cannot_write_output();
  [[nodiscard]] int cannot_read_text();

  // What the run prints if its mapped input fails under it, as the bytes
  // that reach standard output and standard error (line ends made): the
  // loader's read failure for `path` (the argument, which names a table),
  // or the fatal "can't read" of the text. Made before the input is read,
  // without memory from the heap.
  struct fault_texts {
    char out[256] = {};
    std::size_t out_size = 0;
    char err[64] = {};
    std::size_t err_size = 0;
  };
  fault_texts input_fault(const char* path) const;

  void memory_refused(const memory_refusal& refusal) override;
  void converted(std::int64_t records) override;
  void lines_and_records_differ(std::int64_t lines, std::int64_t records) override;
  void too_many_records(std::int64_t records) override;
  void header_line_missing() override;
  void line_not_one_record(std::int64_t line) override;
  void more_lines_not_one_record(std::int64_t count) override;
  void value_not_stored_as_written(const value_note& note) override;
  void more_values_not_stored_as_written(std::int64_t count) override;
  void duplicate_name(const record_view& first) override;
  void flush() override;

 private:
  platform::console& out_;
  observer* also_;
  direction way_ = direction::binary_to_text;
  platform::file_identity input_;
};

}  // namespace quorvex::cli
