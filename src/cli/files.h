// The files of a run: the input, loaded whole or mapped, and the output,
// which replaces its old file only when it is whole.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/messages.h"
#include "platform/mapped_file.h"
#include "platform/output_file.h"
#include "quorvex/quorvex.h"

namespace quorvex::cli {

// A whole file in memory, owned: mapped, or read into a block that goes back
// to its allocator.
class loaded_file {
 public:
  loaded_file() = default;
  loaded_file(loaded_file&& other) noexcept;
  loaded_file& operator=(loaded_file&&) = delete;
  ~loaded_file();

  // False after a failure; a file of 0 bytes loads as an empty buffer.
  bool loaded() const { return loaded_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Whether the data is a mapping of the file, which can fail under the
  // reader if the file shrinks.
  bool mapped() const { return mapping_.mapped(); }
  const platform::file_identity& identity() const { return identity_; }

 private:
  friend loaded_file load_file(const char*, allocator&, messages&, bool);

  platform::mapped_file mapping_;
  allocator* memory_ = nullptr;
  unsigned char* copy_ = nullptr;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool loaded_ = false;
  platform::file_identity identity_;
};

// Loads the file at `path` (binary, every byte as it is, letter case of the
// name resolved): mapped if `may_map` and the system allows, otherwise read
// into a buffer taken from `memory`. On failure prints why, with the path as
// given, and gives a file that is not loaded: it cannot be opened (missing,
// unreadable, not a regular file), is 2 GiB or more, its buffer cannot be
// had, or it cannot be read.
loaded_file load_file(const char* path, allocator& memory, messages& say, bool may_map = true);

// An output file of the tool as a conversion's output: made beside the file
// it replaces and put in its place on commit; removed if not committed. It
// cannot be opened if it is the run's input.
class file_output final : public output {
 public:
  file_output(const char* name, const platform::file_identity& input)
      : name_(name), input_(input) {}
  byte_sink* open() override { return file_.open(name_, input_) ? &file_ : nullptr; }
  bool commit() override { return file_.commit(); }

 private:
  const char* name_;
  platform::file_identity input_;
  platform::output_file file_;
};

}  // namespace quorvex::cli
