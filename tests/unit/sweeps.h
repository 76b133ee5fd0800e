// Fault sweeps through the public conversions: memory refused at the N-th
// request, and a sink that refuses its N-th write, for N = 1, 2, ... until
// a run meets no refusal. Every run must end in one of the conversion's own
// ways, never half-way: the exact bytes, committed once, with the model's
// events (by a slower way, where a request it can do without was refused);
// or out_of_memory with nothing written and the memory refused told; or
// write_failed with nothing committed and nothing handed to the sink after
// its refusal. Every block must come back, with the size it was asked for
// (the failing allocator checks that).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/out_stream.h"
#include "quorvex/quorvex.h"
#include "test_support.h"

namespace quorvex::test {

// Memory running out from the N-th request on, or a passing shortage that
// refuses the N-th request alone.
enum class refusal_mode { persistent, transient };

inline const char* mode_name(refusal_mode mode) {
  return mode == refusal_mode::persistent ? "persistent" : "transient";
}

// What a sweep met, so that it can be checked that every way was taken.
using ways = std::set<std::string>;

inline void expect_ways(const ways& seen, const std::vector<std::string>& expected) {
  for (const std::string& way : expected) {
    EXPECT_EQ(seen.count(way), 1u) << "never ended this way: " << way;
  }
}

// Runs `run` with requests refused from (or at) the N-th, for N = 1, 2, ...,
// until a run meets no refusal; gives how many runs met one.
template <typename Run>
std::size_t sweep(refusal_mode mode, Run run) {
  for (std::size_t n = 1; n <= 20000; ++n) {
    SCOPED_TRACE(std::string(mode_name(mode)) + ": request " + std::to_string(n) + " refused");
    bool refused = false;
    {
      failing_allocator memory;
      if (mode == refusal_mode::persistent) {
        memory.refuse_from(n);
      } else {
        memory.refuse_only(n);
      }
      run(memory);
      refused = memory.refused();
    }
    if (testing::Test::HasFailure()) return n;
    if (!refused) return n - 1;
  }
  ADD_FAILURE() << "still refusing after 20000 requests";
  return 0;
}

// The model's table, its files and what its conversions tell.
struct sweep_table {
  tablegen::generated_table model;
  model_files files;
  std::vector<event> text_events;  // of text_to_binary
};

inline sweep_table sweep_table_of(const tablegen::generated_table& model) {
  sweep_table t{model, files_of(model), {}};
  t.text_events = converted_text_events(static_cast<std::int64_t>(model.records.size()),
                                        duplicate_events(model));
  return t;
}

// Converts the table's binary file into text with `memory` and checks the
// way the run ended; gives that way: "exact", "slower" (a refusal the
// conversion did without), or out of memory for want of a "node" or of the
// "index".
inline std::string check_binary_to_text(const sweep_table& t, failing_allocator& memory,
                                        options how) {
  how.memory = &memory;
  memory_output out;
  recorder events;
  const auto data = exact_copy(t.files.binary);
  const status result = binary_to_text(data.get(), t.files.binary.size(), out, events, how);
  const auto n = static_cast<std::int64_t>(t.model.records.size());
  if (result == status::ok) {
    EXPECT_TRUE(out.committed());
    EXPECT_EQ(out.commits(), 1);
    EXPECT_TRUE(out.str() == t.files.text) << "not the model's text";
    EXPECT_EQ(events.events(), std::vector<event>{ev::converted(n)});
    return memory.refused() ? "slower" : "exact";
  }
  EXPECT_EQ(result, status::out_of_memory);
  EXPECT_TRUE(out.untouched()) << "an output was opened";
  // The records without a node, in the order the blocks are walked: those
  // after the first `kept`; then the index of the records kept, unless it
  // was had.
  const std::size_t without_node =
      events.count(event_kind::memory_refused) -
      (!events.events().empty() && events.events().back().what == allocation::sorted_name_index);
  const std::size_t kept = t.model.records.size() - without_node;
  std::vector<event> expected;
  for (std::size_t i = kept; i < t.model.binary_order.size(); ++i) {
    const tablegen::record& r = t.model.records[t.model.binary_order[i]];
    expected.push_back(ev::node_refused(tablegen::name_of(r), tablegen::name_hash(r)));
  }
  if (expected.size() < events.events().size()) {
    expected.push_back(ev::index_refused(static_cast<std::int64_t>(kept * 8)));
  }
  EXPECT_FALSE(events.events().empty());
  EXPECT_EQ(events.events(), expected);
  return without_node > 0 ? "node" : "index";
}

// The first record of each chunk of record buffers: chunks of 64, 128,
// 256, ... records.
inline bool starts_a_chunk(std::int64_t index) {
  std::int64_t first = 0;
  for (std::int64_t chunk = 64; first < index; chunk *= 2) first += chunk;
  return first == index;
}

// Converts the table's text into a binary table with `memory`, from bytes
// or from a stream, and checks the way the run ended; gives that way:
// "exact", "slower", or out of memory for want of the "slots" or of a
// "record" buffer.
inline std::string check_text_to_binary(const sweep_table& t, failing_allocator& memory,
                                        options how, bool from_stream = false) {
  how.memory = &memory;
  memory_output out;
  recorder events;
  status result;
  if (from_stream) {
    std::FILE* f = temporary_file(t.files.text);
    EXPECT_NE(f, nullptr);
    result = text_to_binary(f, out, events, how);
    std::fclose(f);
  } else {
    const auto data = exact_copy(t.files.text);
    result = text_to_binary(data.get(), t.files.text.size(), out, events, how);
  }
  if (result == status::ok) {
    EXPECT_TRUE(out.committed());
    EXPECT_EQ(out.commits(), 1);
    EXPECT_TRUE(out.str() == t.files.rewritten) << "not the model's table";
    EXPECT_EQ(events.events(), t.text_events);
    return memory.refused() ? "slower" : "exact";
  }
  EXPECT_EQ(result, status::out_of_memory);
  EXPECT_TRUE(out.untouched()) << "an output was opened";
  // One refusal told: the slot array, 8 bytes a line (as is the array of
  // record lines), or a record buffer at the start of its chunk.
  const auto lines = static_cast<std::int64_t>(t.model.records.size());
  EXPECT_EQ(events.events().size(), 1u);
  if (events.events().size() != 1) return "?";
  const event& told = events.events()[0];
  if (told == ev::slots_refused(lines * 8)) return "slots";
  EXPECT_EQ(told, ev::record_refused(told.second));
  EXPECT_TRUE(told.second >= 0 && told.second < lines && starts_a_chunk(told.second)) << told;
  return "record";
}

// Runs `convert(out, events)` with the N-th write of the sink refused, for
// N = 1, 2, ... until the sink refuses nothing: each run must end
// write_failed, having committed nothing, told nothing, handed nothing to
// the sink after its refusal and written the start of `expected`; or ok
// with `expected`, committed. Gives how many writes the whole output took.
template <typename Convert>
std::size_t sweep_writes(const std::string& expected, Convert convert) {
  for (std::size_t n = 1; n <= 100000; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " refused");
    memory_output out;
    out.sink().refuse_write(n);
    recorder events;
    const status result = convert(out, events);
    if (!out.sink().refused()) {
      EXPECT_EQ(result, status::ok);
      EXPECT_TRUE(out.committed());
      EXPECT_TRUE(out.str() == expected) << "not the model's bytes";
      return n - 1;
    }
    EXPECT_EQ(result, status::write_failed);
    EXPECT_EQ(out.commits(), 0);
    EXPECT_EQ(out.sink().writes_after_refusal(), 0u);
    EXPECT_EQ(out.sink().writes(), n);
    EXPECT_EQ(expected.compare(0, out.str().size(), out.str()), 0) << "not the start of the table";
    EXPECT_EQ(events.events(), std::vector<event>{});
    if (testing::Test::HasFailure()) return n;
  }
  ADD_FAILURE() << "still refusing after 100000 writes";
  return 0;
}

}  // namespace quorvex::test
