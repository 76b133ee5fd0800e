// The library used from several threads at once: conversions and tables on
// threads of their own, each with its own memory, events and output, some
// spread over threads of the library's own as well. Results are checked on
// this thread once every thread is done.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "quorvex/quorvex.h"
#include "test_support.h"

namespace quorvex {
namespace {

using test::event;

// What one thread's conversions gave.
struct outcome {
  std::string text;
  std::string rewritten;
  std::vector<event> events;
  std::string memory_problems;
};

// Binary table -> text -> binary table, each step with `how`.
outcome convert_both_ways(const test::model_files& files, options how) {
  outcome o;
  test::failing_allocator memory;
  how.memory = &memory;
  test::recorder events;
  test::memory_output text;
  if (binary_to_text(test::bytes_of(files.binary), files.binary.size(), text, events, how) ==
      status::ok) {
    o.text = text.str();
    test::memory_output binary;
    if (text_to_binary(test::bytes_of(o.text), o.text.size(), binary, events, how) == status::ok) {
      o.rewritten = binary.str();
    }
  }
  o.events = events.events();
  o.memory_problems = memory.problems();
  return o;
}

std::vector<event> both_ways_events(const tablegen::generated_table& model) {
  const auto n = static_cast<std::int64_t>(model.records.size());
  std::vector<event> expected = {test::ev::converted(n)};
  const std::vector<event> rest = test::converted_text_events(n, test::duplicate_events(model));
  expected.insert(expected.end(), rest.begin(), rest.end());
  return expected;
}

// Four threads at once, two tables, each thread converting both ways; two
// of them on one thread each, two spread over threads of the library's.
TEST(Concurrent, ConversionsAtOnceGiveTheModelsBytes) {
  const tablegen::generated_table models[] = {
      tablegen::generate(tablegen::table_kind::dense, 3000, 31),
      tablegen::generate(tablegen::table_kind::dups, 2000, 32),
  };
  const test::model_files files[] = {test::files_of(models[0]), test::files_of(models[1])};
  const std::vector<event> expected[] = {both_ways_events(models[0]), both_ways_events(models[1])};
  for (int round = 0; round < 3; ++round) {
    outcome outcomes[4];
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
      threads.emplace_back([&, k] {
        options how;
        if (k >= 2) {
          how.threads = 3;
          how.split_small_tables = true;
        }
        outcomes[k] = convert_both_ways(files[k % 2], how);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE("round " + std::to_string(round) + ", thread " + std::to_string(k));
      EXPECT_TRUE(outcomes[k].text == files[k % 2].text) << "not the model's text";
      EXPECT_TRUE(outcomes[k].rewritten == files[k % 2].rewritten) << "not the model's table";
      EXPECT_EQ(outcomes[k].events, expected[k % 2]);
      EXPECT_EQ(outcomes[k].memory_problems, "");
    }
  }
}

// The tables themselves, one per thread: a binary table written as text
// and a text table written as a binary table, its duplicates told.
TEST(Concurrent, TablesOnThreadsOfTheirOwn) {
  const tablegen::generated_table models[] = {
      tablegen::generate(tablegen::table_kind::dense, 3000, 41),
      tablegen::generate(tablegen::table_kind::sample, 2000, 42),
  };
  const test::model_files files[] = {test::files_of(models[0]), test::files_of(models[1])};
  const std::vector<event> duplicates[] = {test::duplicate_events(models[0]),
                                           test::duplicate_events(models[1])};
  outcome outcomes[4];
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      const test::model_files& f = files[k % 2];
      test::failing_allocator memory;
      options how;
      how.memory = &memory;
      test::recorder events;
      if (k < 2) {
        const binary_table binary(test::bytes_of(f.binary), f.binary.size(), events, how);
        test::vector_sink text;
        if (binary.write_text(text) == status::ok) outcomes[k].text = text.str();
      } else {
        text_table back(events, how);
        if (back.read(test::bytes_of(f.text), f.text.size()) == status::ok) {
          test::vector_sink rewritten;
          if (back.write_binary(rewritten) == status::ok) outcomes[k].rewritten = rewritten.str();
          back.report_duplicates();
        }
      }
      outcomes[k].events = events.events();
      outcomes[k].memory_problems = memory.problems();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("thread " + std::to_string(k));
    if (k < 2) {
      EXPECT_TRUE(outcomes[k].text == files[k % 2].text) << "not the model's text";
      EXPECT_EQ(outcomes[k].events, std::vector<event>{});
    } else {
      EXPECT_TRUE(outcomes[k].rewritten == files[k % 2].rewritten) << "not the model's table";
      EXPECT_EQ(outcomes[k].events, duplicates[k % 2]);
    }
    EXPECT_EQ(outcomes[k].memory_problems, "");
  }
}

}  // namespace
}  // namespace quorvex
