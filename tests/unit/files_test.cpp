// The command line's loader: a whole input file in memory, mapped or read
// into a buffer from the allocator, with the tool's own words (printed by
// cli::messages on a console over a temporary file) when it cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/files.h"
#include "cli/messages.h"
#include "platform/console.h"
#include "test_support.h"

namespace quorvex::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Runs each test in a fresh, empty directory of its own, loading through a
// mapping where the system allows (parameter true) and by reading into a
// buffer from the allocator (false).
class LoadFile : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ready()); }

  // Loads `path`; gives whether the file loaded, its bytes, and what was
  // reported. Whatever was loaded is let go before the result is given.
  struct load_result {
    bool loaded = false;
    std::string bytes;
    std::string printed;
  };
  static load_result load(const char* path, test::failing_allocator& memory) {
    load_result result;
    std::FILE* printed = std::tmpfile();
    EXPECT_NE(printed, nullptr);
    {
      platform::console console(printed);
      messages say(console);
      const loaded_file file = load_file(path, memory, say, GetParam());
      result.loaded = file.loaded();
      if (file.size() > 0)
        result.bytes.assign(reinterpret_cast<const char*>(file.data()), file.size());
    }
    EXPECT_EQ(memory.problems(), "");
    result.printed = test::read_all(printed);
    std::fclose(printed);
    return result;
  }
  static load_result load(const char* path) {
    test::failing_allocator memory;
    return load(path, memory);
  }

  test::scratch_directory scratch_;
};

INSTANTIATE_TEST_SUITE_P(Ways, LoadFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "mapped" : "copied";
                         });

TEST_P(LoadFile, EmptyFileIsASuccessOfSizeZeroWithoutMemory) {
  test::make_file("animdata.qz", "");
  test::failing_allocator memory;
  const load_result r = load("animdata.qz", memory);
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.bytes, "");
  EXPECT_EQ(r.printed, "");
  EXPECT_EQ(memory.requests(), 0u);
}

TEST_P(LoadFile, EveryByteArrivesUnchanged) {
  for (std::string_view content : {"\x01\x02\x03\x04"sv, "\r\n"sv, "\n"sv, "\x1A"sv,
                                   "A\r\nB\nC\x1A"
                                   "D\0\r\xFF\n\n"sv}) {
    test::make_file("animdata.qz", content);
    const load_result r = load("animdata.qz");
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.bytes, content);
    EXPECT_EQ(r.printed, "");
  }
}

TEST_P(LoadFile, MissingFileIsReportedWithThePathAsTyped) {
  for (const char* path : {"animdata.qz", "ANIMDATA.QZ"}) {
    const load_result r = load(path);
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.printed, "can't open \"" + std::string(path) + "\"\r\n");
  }
}

TEST_P(LoadFile, DirectoryCannotBeOpened) {
  ASSERT_TRUE(fs::create_directory("animdata.qz"));
  const load_result r = load("animdata.qz");
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.printed, "can't open \"animdata.qz\"\r\n");
}

TEST_P(LoadFile, FileOf2GiBOrMoreIsTooBig) {
  test::make_file("animdata.qz", "");
  std::error_code error;
  fs::resize_file("animdata.qz", std::uintmax_t{1} << 31, error);  // sparse where it can be
  if (error) GTEST_SKIP() << "no 2 GiB file here: " << error.message();
  const load_result r = load("animdata.qz");
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.printed, "\"animdata.qz\" is too big (2147483648 bytes)\r\n");
}

TEST_P(LoadFile, NameIsFoundWhateverItsLetterCase) {
  test::make_file("AnimData.qz", "four");
  for (const char* path : {"animdata.qz", "ANIMDATA.QZ", "AnimData.qz"}) {
    const load_result r = load(path);
    EXPECT_TRUE(r.loaded) << path;
    EXPECT_EQ(r.bytes, "four") << path;
    EXPECT_EQ(r.printed, "") << path;
  }
}

// Read into memory, the buffer is one request of the file's size, and the
// message names the size and the path as given. A mapping takes no memory.
TEST_P(LoadFile, BufferThatCannotBeHadIsReported) {
  test::make_file("AnimData.qz", "seven b");
  test::failing_allocator memory;
  memory.refuse_from(1);
  const load_result r = load("animdata.QZ", memory);
  if (GetParam()) {
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.bytes, "seven b");
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(memory.requests(), 0u);
  } else {
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.printed, "can't allocate 7 bytes for copying \"animdata.QZ\" in memory\r\n");
    EXPECT_EQ(memory.refusals(), (std::vector<test::failing_allocator::refusal>{{7, 1}}));
  }
}

}  // namespace
}  // namespace quorvex::cli
