#include "cli/run.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "cli/files.h"
#include "cli/messages.h"
#include "platform/ascii.h"
#include "platform/interruption.h"
#include "platform/mapped_file.h"
#include "platform/platform.h"

namespace quorvex::cli {

namespace {

// The threads a conversion may use: QUORVEX_THREADS if it holds a number
// from 1 to 64, otherwise one for each processor the machine has.
unsigned thread_count() {
  if (const char* forced = std::getenv("QUORVEX_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(forced, &end, 10);
    if (end != forced && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : machine;
}

// While a mapped input is read, a fault on it ends the run with the words of
// a read failure (`texts`), the new output removed.
class input_guard {
 public:
  input_guard(const void* data, std::size_t size, const messages::fault_texts& texts,
              const char* error_file)
      : texts_(texts) {
    report_.out = texts_.out;
    report_.out_size = texts_.out_size;
    report_.err = texts_.err;
    report_.err_size = texts_.err_size;
    report_.error_file = error_file;
    report_.exit_code = texts_.err_size == 0 ? 0 : 1;
    platform::guard_input(data, size, &report_);
  }
  input_guard(const input_guard&) = delete;
  input_guard& operator=(const input_guard&) = delete;
  ~input_guard() { platform::unguard_input(); }

 private:
  messages::fault_texts texts_;
  platform::input_fault_report report_;
};

int binary_to_text(messages& say, const char* path, const options& how) {
  say.converting(direction::binary_to_text);
  const loaded_file input = load_file(path, *how.memory, say);
  if (!input.loaded()) return 0;
  say.reading(input.identity());
  std::optional<input_guard> guard;
  if (input.mapped()) guard.emplace(input.data(), input.size(), say.input_fault(path), nullptr);
  file_output out(text_file_name, input.identity());
  switch (quorvex::binary_to_text(input.data(), input.size(), out, say, how)) {
    case status::ok:
    case status::out_of_memory:
    case status::lines_and_records_differ:
    case status::too_many_records:
      return 0;
    case status::empty_input:
      say.empty(path);
      return 0;
    case status::cannot_open_output:
      return say.cannot_open_text();
    case status::write_failed:
    case status::read_failed:
      break;
  }
  return say.cannot_write_output();
}

// The text table as the conversion reads it: open, mapped where the system
// allows (a fault on the mapping then being the fatal read failure), and let
// go of as soon as the output is opened, which the library does only after
// the last byte of the text has been read. So the input is closed before the
// output is opened, and no other program that would replace the text is
// held up by it while the binary table is written.
class text_input {
 public:
  text_input(messages& say, std::FILE* file, const platform::file_identity& identity)
      : file_(file) {
    mapping_.emplace(file, platform::file_size(file));
    if (!mapping_->mapped()) {
      mapping_.reset();
      return;
    }
    // The fatal message of a fault goes into "error.txt" too, unless that
    // is the input.
    try {
      error_file_ = platform::resolve_name(error_file_name);
      if (platform::same_file(platform::identity_of(error_file_.c_str()), identity))
        error_file_.clear();
    } catch (const std::bad_alloc&) {
      error_file_.clear();
    }
    guard_.emplace(mapping_->data(), mapping_->size(), say.input_fault(text_file_name),
                   error_file_.empty() ? nullptr : error_file_.c_str());
  }
  text_input(const text_input&) = delete;
  text_input& operator=(const text_input&) = delete;
  ~text_input() { release(); }

  status convert(output& out, messages& say, const options& how) {
    return mapping_ ? quorvex::text_to_binary(mapping_->data(), mapping_->size(), out, say, how)
                    : quorvex::text_to_binary(file_, out, say, how);
  }

  void release() {
    guard_.reset();
    mapping_.reset();
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::FILE* file_;
  std::optional<platform::mapped_file> mapping_;
  std::string error_file_;
  std::optional<input_guard> guard_;
};

// An output that lets the input go before it opens.
class output_after_input final : public output {
 public:
  output_after_input(output& out, text_input& in) : out_(out), in_(in) {}
  byte_sink* open() override {
    in_.release();
    return out_.open();
  }
  bool commit() override { return out_.commit(); }

 private:
  output& out_;
  text_input& in_;
};

int text_to_binary(messages& say, const options& how) {
  say.converting(direction::text_to_binary);
  std::FILE* file = platform::open_for_reading(text_file_name);
  if (file == nullptr) return say.cannot_open_text();
  const platform::file_identity identity = platform::identity_of(file);
  say.reading(identity);
  file_output binary(binary_file_name, identity);
  status result;
  {
    text_input input(say, file, identity);
    output_after_input out(binary, input);
    result = input.convert(out, say, how);
  }
  switch (result) {
    case status::ok:
    case status::out_of_memory:
    case status::empty_input:
    case status::lines_and_records_differ:
    case status::too_many_records:
      return 0;
    case status::read_failed:
      return say.cannot_read_text();
    case status::cannot_open_output:
      return say.cannot_open_binary_for_writing();
    case status::write_failed:
      break;
  }
  return say.cannot_write_output();
}

}  // namespace

int run(int argc, char** argv, observer* also) {
  platform::guard_process();
  platform::console console(stdout);
  messages say(console, also);
  say.banner();
  if (argc != 2) return say.usage();
  options how;
  how.threads = thread_count();
  how.memory = &system_allocator();
  const char* argument = argv[1];
  if (platform::equal_folded(argument, "animdata.qz")) {
    return binary_to_text(say, argument, how);
  }
  if (platform::equal_folded(argument, "animdata.txt")) return text_to_binary(say, how);
  return say.not_a_table_name(argument);
}

}  // namespace quorvex::cli
