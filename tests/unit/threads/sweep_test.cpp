// The fault sweeps of sweeps.h with the conversions spread over threads:
// the buffers and pools of the threads are more requests, which the
// conversions can do without, and every other request fails as it does on
// one thread. Written in pieces made on the threads, the output takes a
// write a piece, and a refused one stops the writing as on one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "quorvex/quorvex.h"
#include "sweeps.h"
#include "test_support.h"

namespace quorvex {
namespace {

using test::refusal_mode;

options on_threads() {
  options how;
  how.threads = 4;
  how.split_small_tables = true;
  return how;
}

const test::sweep_table& sweep_model() {
  static const test::sweep_table t =
      test::sweep_table_of(tablegen::generate(tablegen::table_kind::dups, 150, 3));
  return t;
}

TEST(OutOfMemoryOnThreads, BinaryToTextEndsInOneOfItsOwnWays) {
  for (const refusal_mode mode : {refusal_mode::persistent, refusal_mode::transient}) {
    test::ways seen;
    const std::size_t runs = test::sweep(mode, [&](test::failing_allocator& memory) {
      seen.insert(test::check_binary_to_text(sweep_model(), memory, on_threads()));
    });
    EXPECT_GT(runs, 2u);
    test::expect_ways(seen, {"index", "slower", "exact"});
    if (mode == refusal_mode::persistent) test::expect_ways(seen, {"node"});
  }
}

TEST(OutOfMemoryOnThreads, TextToBinaryEndsInOneOfItsOwnWays) {
  for (const refusal_mode mode : {refusal_mode::persistent, refusal_mode::transient}) {
    test::ways seen;
    const std::size_t runs = test::sweep(mode, [&](test::failing_allocator& memory) {
      seen.insert(test::check_text_to_binary(sweep_model(), memory, on_threads()));
    });
    EXPECT_GT(runs, 2u);
    test::expect_ways(seen, {"slots", "slower", "exact"});
  }
}

TEST(WriteFailureOnThreads, EveryWriteRefusedEndsTheConversionUncommitted) {
  const test::sweep_table t =
      test::sweep_table_of(tablegen::generate(tablegen::table_kind::dense, 5000, 4));
  const std::size_t text_writes = test::sweep_writes(t.files.text, [&](output& out,
                                                                       observer& events) {
    test::failing_allocator memory;
    options how = on_threads();
    how.memory = &memory;
    return binary_to_text(test::bytes_of(t.files.binary), t.files.binary.size(), out, events, how);
  });
  const std::size_t binary_writes =
      test::sweep_writes(t.files.rewritten, [&](output& out, observer& events) {
        test::failing_allocator memory;
        options how = on_threads();
        how.memory = &memory;
        return text_to_binary(test::bytes_of(t.files.text), t.files.text.size(), out, events, how);
      });
  // Several pieces each way.
  EXPECT_GT(text_writes, 2u);
  EXPECT_GT(binary_writes, 2u);
}

}  // namespace
}  // namespace quorvex
