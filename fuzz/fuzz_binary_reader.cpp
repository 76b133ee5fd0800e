// Any bytes as the loaded content of a binary table file: walked into the
// hash list, sorted into the name index and written as the text table,
// through the public binary_table (on one thread and spread over several)
// and through the table layer.
//
// Checked against the layout of the file: exactly the records that lie
// wholly inside the content are taken, each with the number of its block;
// the index holds each of them once, in name order with equal names in file
// order, and is the same when it has to be sorted without its key array;
// every record seen through the public table is the record in the file and
// names its own block; and the text is, byte for byte, the model's text
// table of the records taken, in file order, whether written through the
// library's large buffer, through the smallest one, or in pieces on threads.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/out_stream.h"
#include "platform/threads.h"
#include "quorvex/quorvex.h"
#include "table/binary_table.h"
#include "table/hash_list.h"
#include "table/text_writer.h"

namespace {

using namespace quorvex;
namespace model = fuzz::model;

struct taken_record {
  int bucket;
  std::size_t offset;
};

// The records a walk of the 256 blocks takes: a count of 0 or less leaves
// its block empty, fewer than 4 bytes left leave the rest empty, and a record
// that would run past the end is not taken (nor is any after it).
std::vector<taken_record> records_in(const unsigned char* data, std::size_t size) {
  std::vector<taken_record> taken;
  std::size_t pos = 0;
  for (int b = 0; b < model::bucket_count; ++b) {
    if (size - pos < 4) continue;
    const std::int32_t count = model::load_le32(data + pos);
    pos += 4;
    for (std::int32_t i = 0; i < count && size - pos >= model::record_size; ++i) {
      taken.push_back({b, pos});
      pos += model::record_size;
    }
  }
  return taken;
}

const unsigned char* bytes_of(const table::hash_node* node) {
  return reinterpret_cast<const unsigned char*>(node->record);
}

// The index: each record taken once, with its block, in name order and
// equal names in file order.
void check_index(const table::hash_list& list, std::int64_t count, const unsigned char* data,
                 const std::vector<taken_record>& taken) {
  FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == taken.size());
  FUZZ_CHECK(list.complete());
  // An empty index needs no memory and may be absent.
  const table::hash_node* const* index = list.animdata_sorted_name();
  FUZZ_CHECK(index != nullptr || count == 0);
  std::vector<taken_record> found;
  for (std::int64_t i = 0; i < count; ++i) {
    found.push_back(
        {static_cast<int>(index[i]->bucket), static_cast<std::size_t>(bytes_of(index[i]) - data)});
    if (i > 0) {
      const int order = model::compare_names(bytes_of(index[i - 1]), bytes_of(index[i]));
      FUZZ_CHECK(order < 0 || (order == 0 && bytes_of(index[i - 1]) < bytes_of(index[i])));
    }
  }
  // Every record taken, once, with its block: the walk lists them in
  // increasing offsets.
  std::sort(found.begin(), found.end(),
            [](const taken_record& a, const taken_record& b) { return a.offset < b.offset; });
  for (std::size_t i = 0; i < found.size(); ++i) {
    FUZZ_CHECK(found[i].offset == taken[i].offset && found[i].bucket == taken[i].bucket);
  }
}

// The public view of the same content: every record where the index has it,
// with its fields and the block it lies in.
void check_public_table(const binary_table& table, const table::hash_list& list) {
  FUZZ_CHECK(table.state() == status::ok);
  FUZZ_CHECK(table.size() == list.node_count());
  for (std::int64_t i = 0; i < table.size(); ++i) {
    const record_view v = table.record(i);
    const table::hash_node* node = list.animdata_sorted_name()[i];
    const unsigned char* r = bytes_of(node);
    FUZZ_CHECK(reinterpret_cast<const unsigned char*>(v.name) == r);
    FUZZ_CHECK(v.name_length == model::printed_length(r));
    FUZZ_CHECK(v.frames_per_direction == model::load_le32(r + 8));
    FUZZ_CHECK(v.animation_speed == model::load_le32(r + 12));
    FUZZ_CHECK(v.frame_data == r + model::frame_offset);
    FUZZ_CHECK(v.bucket == node->bucket);
  }
  FUZZ_CHECK(table.record(table.size()).name == nullptr);
}

std::string text_of(const binary_table& table) {
  fuzz::vector_sink text;
  FUZZ_CHECK(table.write_text(text) == status::ok);
  return text.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::test_allocator memory;
  fuzz::event_log events;
  const platform::parallel_plan one_thread;

  const std::vector<taken_record> taken = records_in(data, size);
  table::hash_list list(memory, events);
  table::read_binary_table(data, size, list);
  const std::int64_t count = table::build_sorted_name(list, one_thread);
  check_index(list, count, data, taken);

  // The index once more, granted itself but not its key array: sorted
  // through the node pointers instead, into the same order.
  {
    fuzz::test_allocator index_only;
    table::hash_list by_pointers(index_only, events);
    table::read_binary_table(data, size, by_pointers);
    index_only.grant(1);
    FUZZ_CHECK(table::build_sorted_name(by_pointers, one_thread) == count);
    for (std::int64_t i = 0; i < count; ++i) {
      FUZZ_CHECK(by_pointers.animdata_sorted_name()[i] != nullptr &&
                 by_pointers.animdata_sorted_name()[i]->record ==
                     list.animdata_sorted_name()[i]->record);
    }
  }

  // The text, from the model: the records taken, in file order.
  std::vector<model::record> in_file_order;
  for (const taken_record& t : taken) {
    in_file_order.push_back(model::record_from_image(data + t.offset));
  }
  const std::string expected_text = model::sorted_text_table(in_file_order);

  // Written by the table layer through the smallest buffer, which fills and
  // drains many times over...
  fuzz::vector_sink small;
  {
    fuzz::test_allocator none(0);
    platform::out_stream out(small, platform::line_ends::text, none);
    table::write_text_header(out);
    table::write_text_table(out, list.animdata_sorted_name(), count, none, one_thread);
    FUZZ_CHECK(out.flush());
  }
  FUZZ_CHECK(small.bytes() == expected_text);

  // ... by the public table ...
  if (size > 0) {
    options how;
    how.memory = &memory;
    const binary_table table(data, size, events, how);
    check_public_table(table, list);
    FUZZ_CHECK(text_of(table) == expected_text);
  }

  // ... and by one spread over 2 to 4 threads however small it is: sorted,
  // formatted and written in pieces made on the threads.
  if (count > 0) {
    options how;
    how.memory = &memory;
    how.threads = 2 + static_cast<unsigned>(count % 3);
    how.split_small_tables = true;
    const binary_table table(data, size, events, how);
    check_public_table(table, list);
    FUZZ_CHECK(text_of(table) == expected_text);
  }

  // With memory to spare, nothing is ever told.
  FUZZ_CHECK(events.others() == 0 && events.names().empty() && events.lines().empty());
  return 0;
}
