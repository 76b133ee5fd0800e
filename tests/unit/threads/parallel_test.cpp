// Several threads give exactly what one gives. Small tables are spread over
// the threads as large ones are (options::split_small_tables), for thread
// counts that divide them evenly and unevenly. Reading a text table: the
// same records, counts and events, for texts whose records all stand on
// lines of their own (read in parts) and for texts where some do not (read
// again in one go). Converting either way: the model's bytes and events.
// Sorting the name index: the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "quorvex/quorvex.h"
#include "table/hash_list.h"
#include "test_support.h"

namespace quorvex {
namespace {

using test::event;

const unsigned thread_counts[] = {2, 3, 4, 7, 64};

options on_threads(unsigned threads) {
  options how;
  how.threads = threads;
  how.split_small_tables = true;
  return how;
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  for (std::size_t i = 0;;) {
    const std::size_t at = text.find(from, i);
    out.append(text, i, at == std::string::npos ? std::string::npos : at - i);
    if (at == std::string::npos) return out;
    out += to;
    i = at + from.size();
  }
}

// Every record's fields as a record view shows them, the counts, and the
// events of reading.
struct reading {
  status result;
  std::int64_t size;
  std::int64_t data_lines;
  std::int64_t records_met;
  std::vector<std::string> records;
  std::vector<event> events;
};

reading read(const std::string& text, const options& how) {
  test::recorder events;
  text_table table(events, how);
  const status result = table.read(test::bytes_of(text), text.size());
  table.report_header();
  table.report_lines();
  table.report_values();
  reading r{result, table.size(), table.data_lines(), table.records_met(), {}, events.events()};
  for (std::int64_t i = 0; i < table.size(); ++i) {
    const record_view v = table.record(i);
    std::string fields(v.name, name_size);
    fields += std::to_string(v.frames_per_direction) + "," + std::to_string(v.animation_speed) +
              "," + std::to_string(v.bucket) + ",";
    fields.append(reinterpret_cast<const char*>(v.frame_data), frame_count);
    r.records.push_back(fields);
  }
  return r;
}

TEST(ParallelReader, SameResultOnAnyNumberOfThreads) {
  const std::string sparse =
      test::files_of(tablegen::generate(tablegen::table_kind::sparse, 3000, 11)).text;
  const std::string dense =
      test::files_of(tablegen::generate(tablegen::table_kind::dense, 2000, 12)).text;
  const std::string dups =
      test::files_of(tablegen::generate(tablegen::table_kind::dups, 2500, 13)).text;
  const std::size_t middle = sparse.find("\r\n", sparse.size() * 3 / 5);

  struct variant {
    const char* name;
    std::string text;
  };
  const std::vector<variant> variants = {
      {"sparse", sparse},
      {"dense", dense},
      {"dups", dups},
      {"LF line ends", replaced(sparse, "\r\n", "\n")},
      {"CR line ends", replaced(dense, "\r\n", "\r")},
      {"blank lines", replaced(sparse, "\r\n", "\r\n\r\n\n")},
      {"no last line end", sparse.substr(0, sparse.size() - 2)},
      {"no header line", sparse.substr(sparse.find("\r\n") + 2)},
      {"values not stored as written", replaced(dense, "\t1\t", "\t0300\t")},
      {"trailing space", sparse.substr(0, middle) + " " + sparse.substr(middle)},
      {"missing value", replaced(sparse, "\t0\t0\r\n", "\t0\r\n")},
      {"one letter among the values", sparse.substr(0, middle - 1) + "x" + sparse.substr(middle)},
      {"garbage after the table", dense + "\x01\x02 abc\t\t-\r\n0x\t08"},
      {"a line of blanks", sparse.substr(0, middle) + "\r\n \t \r\n" + sparse.substr(middle + 2)},
  };
  for (const variant& v : variants) {
    const reading one = read(v.text, {});
    ASSERT_EQ(one.result, status::ok) << v.name;
    for (const unsigned threads : thread_counts) {
      const reading many = read(v.text, on_threads(threads));
      const std::string label = std::string(v.name) + ", " + std::to_string(threads) + " threads";
      ASSERT_EQ(many.result, one.result) << label;
      EXPECT_EQ(many.size, one.size) << label;
      EXPECT_EQ(many.data_lines, one.data_lines) << label;
      EXPECT_EQ(many.records_met, one.records_met) << label;
      EXPECT_EQ(many.events, one.events) << label;
      ASSERT_EQ(many.records.size(), one.records.size()) << label;
      for (std::size_t i = 0; i < one.records.size(); ++i) {
        ASSERT_EQ(many.records[i], one.records[i]) << label << ", record " << i;
      }
    }
  }
}

// Both conversions on threads give the model's bytes and events: the index
// sorted, the text formatted, the binary table copied out and the
// duplicate report made in shares.
TEST(ParallelConversions, ModelBytesOnAnyNumberOfThreads) {
  for (const auto kind : {tablegen::table_kind::sparse, tablegen::table_kind::dups}) {
    const tablegen::generated_table model = tablegen::generate(kind, 5000, 5);
    const test::model_files files = test::files_of(model);
    const std::vector<event> text_events =
        test::converted_text_events(5000, test::duplicate_events(model));
    for (const unsigned threads : thread_counts) {
      SCOPED_TRACE(std::string(tablegen::kind_name(kind)) + ", " + std::to_string(threads) +
                   " threads");
      test::failing_allocator memory;
      options how = on_threads(threads);
      how.memory = &memory;
      test::memory_output text;
      test::recorder events;
      EXPECT_EQ(
          binary_to_text(test::bytes_of(files.binary), files.binary.size(), text, events, how),
          status::ok);
      EXPECT_TRUE(text.str() == files.text) << "not the model's text";
      EXPECT_EQ(events.events(), std::vector<event>{test::ev::converted(5000)});

      test::memory_output binary;
      events.clear();
      EXPECT_EQ(text_to_binary(test::bytes_of(files.text), files.text.size(), binary, events, how),
                status::ok);
      EXPECT_TRUE(binary.str() == files.rewritten) << "not the model's table";
      EXPECT_EQ(events.events(), text_events);
    }
  }
}

// The name index sorted on threads: names by their keys, equal names by
// the address of their records, whatever the thread count; the same order
// when all records bear one name.
TEST(ParallelSort, SameOrderOnAnyNumberOfThreads) {
  std::mt19937 rng(99);
  const char letters[] = "aAbB_9\xE9z";
  std::vector<table::animdata_record> varied;
  for (std::size_t i = 0; i < 30000; ++i) {
    std::string name(rng() % 9, 'a');
    for (char& c : name) c = letters[rng() % (sizeof letters - 1)];
    varied.push_back(test::named(name));
  }
  const std::vector<table::animdata_record> same(20000, test::named("Same"));
  const std::vector<table::animdata_record>* tables[] = {&varied, &same};
  for (const std::vector<table::animdata_record>* records : tables) {
    std::vector<const table::animdata_record*> one_thread;
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      test::failing_allocator memory;
      test::recorder events;
      table::hash_list list(memory, events);
      for (const table::animdata_record& r : *records) {
        table::hash_list_add(list, table::name_hash(r.CofName), &r);
      }
      const std::int64_t n = table::build_sorted_name(list, platform::parallel_plan(threads, true));
      ASSERT_EQ(n, static_cast<std::int64_t>(records->size()));
      std::vector<const table::animdata_record*> sorted;
      for (std::int64_t i = 0; i < n; ++i) sorted.push_back(list.animdata_sorted_name()[i]->record);
      for (std::size_t i = 1; i < sorted.size(); ++i) {
        const int order = table::compare_names(*sorted[i - 1], *sorted[i]);
        ASSERT_TRUE(order < 0 || (order == 0 && sorted[i - 1] < sorted[i])) << "at " << i;
      }
      if (threads == 1) one_thread = sorted;
      EXPECT_TRUE(sorted == one_thread);
    }
  }
}

}  // namespace
}  // namespace quorvex
