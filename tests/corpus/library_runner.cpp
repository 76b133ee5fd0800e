// The corpus of whole-run cases (tests/corpus) run through the library, in
// process: every case whose argument names a table, and whose input is a
// file, is converted with the public conversion from the input's bytes into
// an output kept in memory, and its events are printed with the tool's own
// words on a console over a file. The output's bytes, the printed text (the
// case's standard output after the banner) and the status must be what the
// executable turns into that run: a status that ends the run on a fatal
// error must be the one that leads to the case's fatal message, with nothing
// printed after it; and an output the case leaves as it was (or never
// makes) must not be written. Each case runs on one thread, then spread over
// three as a large table would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "corpus/corpus.h"
#include "platform/console.h"
#include "quorvex/quorvex.h"

namespace {

using quorvex_corpus::case_data;
using quorvex_corpus::entry;

const std::string banner = "quorvex v. 2.1\r\n";

bool equal_folded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entry the tool opens for `name` in a folder whose names tell letter
// case apart: the name itself if it is there, otherwise the first entry in
// byte order that equals it with A-Z folded; null if there is none.
const entry* resolved(const std::vector<entry>& entries, const std::string& name) {
  if (const entry* exact = quorvex_corpus::find(entries, name)) return exact;
  for (const entry& e : entries) {
    if (equal_folded(e.name, name)) return &e;
  }
  return nullptr;
}

bool to_text(const case_data& c) {
  return equal_folded(c.args[0], "animdata.qz");
}

// The file the run converts: the argument for a binary table, "AnimData.txt"
// for a text table.
const entry* input_of(const case_data& c) {
  return resolved(c.in, to_text(c) ? c.args[0] : "AnimData.txt");
}

// Cases whose one argument names a table and whose input is a file: what the
// library converts. Without a file to read, the run never reaches it. A case
// that is not well formed is kept, to fail.
std::vector<case_data> library_cases() {
  std::vector<case_data> cases;
  for (case_data& c : quorvex_corpus::read_corpus()) {
    const bool names_a_table = c.args.size() == 1 && (equal_folded(c.args[0], "animdata.qz") ||
                                                      equal_folded(c.args[0], "animdata.txt"));
    if (!c.problem.empty() || (names_a_table && input_of(c) != nullptr && !input_of(c)->folder)) {
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// An output kept in memory: the bytes count only once committed. An output
// that the folder blocks (a folder of its name) cannot be opened.
class memory_output final : public quorvex::output, quorvex::byte_sink {
 public:
  explicit memory_output(bool blocked) : blocked_(blocked) {}

  quorvex::byte_sink* open() override {
    if (blocked_) return nullptr;
    bytes_.clear();
    return this;
  }
  bool commit() override {
    committed_ = true;
    return true;
  }
  bool write(const void* data, std::size_t size) override {
    bytes_.append(static_cast<const char*>(data), size);
    return true;
  }

  bool committed() const { return committed_; }
  const std::string& bytes() const { return bytes_; }

 private:
  bool blocked_;
  bool committed_ = false;
  std::string bytes_;
};

// The fatal message the executable prints for a conversion that ends with
// `result`, as it reaches standard error; empty when the run ends normally.
std::string fatal_message(quorvex::status result, bool binary_to_text) {
  using quorvex::status;
  const std::string output = binary_to_text ? "AnimData.txt" : "AnimData.qz";
  switch (result) {
    case status::cannot_open_output:
      return binary_to_text ? "can't open AnimData.txt\r\n"
                            : "can't open for writing AnimData.qz\r\n";
    case status::write_failed:
      return "can't write " + output + "\r\n";
    case status::read_failed:
      return binary_to_text ? "can't write AnimData.txt\r\n" : "can't read AnimData.txt\r\n";
    case status::ok:
    case status::empty_input:
    case status::out_of_memory:
    case status::lines_and_records_differ:
    case status::too_many_records:
      break;
  }
  return "";
}

// The console's text, read back from its file.
std::string contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

class CorpusLibrary : public ::testing::TestWithParam<case_data> {};

TEST_P(CorpusLibrary, Case) {
  const case_data& c = GetParam();
  ASSERT_TRUE(c.problem.empty()) << "tests/corpus/" << c.name << ": " << c.problem;
  ASSERT_EQ(c.out.substr(0, banner.size()), banner) << "standard output begins with the banner";
  const bool binary_to_text = to_text(c);
  const std::string& input = input_of(c)->bytes;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  // The output the run writes into: an entry of the folder that the tool's
  // spelling of its name finds, or a new file of that spelling.
  const std::string spelling = binary_to_text ? "AnimData.txt" : "AnimData.qz";
  const entry* before = resolved(c.in, spelling);
  const std::string output_name = before != nullptr ? before->name : spelling;
  const entry* after = quorvex_corpus::find(c.after, output_name);
  const bool written = after != nullptr && !after->folder &&
                       (before == nullptr || before->folder || before->bytes != after->bytes);

  const std::filesystem::path console_file =
      std::filesystem::temp_directory_path() / ("quorvex-corpus-" + c.name + ".txt");
  quorvex::options spread;
  spread.threads = 3;
  spread.split_small_tables = true;
  for (const quorvex::options& how : {quorvex::options{}, spread}) {
    SCOPED_TRACE(how.threads == 1 ? "one thread" : "spread over three threads");
    memory_output out(before != nullptr && before->folder);
    std::FILE* f = std::fopen(console_file.string().c_str(), "w+b");
    ASSERT_NE(f, nullptr) << "cannot make " << console_file;
    quorvex::status result;
    {
      quorvex::platform::console console(f);
      quorvex::cli::messages say(console);
      if (binary_to_text) {
        say.converting(quorvex::cli::direction::binary_to_text);
        result = quorvex::binary_to_text(data, input.size(), out, say, how);
        if (result == quorvex::status::empty_input) say.empty(c.args[0].c_str());
      } else {
        say.converting(quorvex::cli::direction::text_to_binary);
        result = quorvex::text_to_binary(data, input.size(), out, say, how);
      }
    }
    const std::string printed = contents(f);
    std::fclose(f);
    std::filesystem::remove(console_file);

    EXPECT_EQ(fatal_message(result, binary_to_text), c.err)
        << "the status is " << static_cast<int>(result);
    EXPECT_EQ(printed, c.out.substr(banner.size()));
    if (written) {
      EXPECT_EQ(result, quorvex::status::ok);
      EXPECT_TRUE(out.committed()) << output_name << " is not written";
      EXPECT_TRUE(out.bytes() == after->bytes)
          << output_name << " differs: " << out.bytes().size() << " bytes, not "
          << after->bytes.size() << "; first difference at offset "
          << std::distance(after->bytes.begin(),
                           std::mismatch(after->bytes.begin(), after->bytes.end(),
                                         out.bytes().begin(), out.bytes().end())
                               .first);
    } else {
      EXPECT_FALSE(out.committed()) << output_name << " is written";
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<case_data>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusLibrary, ::testing::ValuesIn(library_cases()), case_name);

}  // namespace
