// Any bytes as the loaded content of a binary table file: walked into the
// hash list, sorted into the name index and written as the text table, both
// through the table layer and through the public binary_table.
//
// Checked against the layout of the file: exactly the records that lie
// wholly inside the content are taken, each in the list of its block, in
// reverse order of the file; the index holds each of them once, in name
// order with equal names in file order, and is the same when it has to be
// sorted without its key array; every record seen through the public table
// names its own block; and the text is, byte for byte, the model's text
// table of the records taken, in file order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/out_stream.h"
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

void check_hash_lists(const table::hash_list& list, const unsigned char* data,
                      const std::vector<taken_record>& taken) {
  // Each list holds its block's records, last one first.
  std::vector<std::vector<std::size_t>> per_bucket(model::bucket_count);
  for (const taken_record& t : taken) per_bucket[t.bucket].push_back(t.offset);
  for (int b = 0; b < model::bucket_count; ++b) {
    const table::hash_node* node = list.head(b);
    for (auto it = per_bucket[b].rbegin(); it != per_bucket[b].rend(); ++it) {
      FUZZ_CHECK(node != nullptr);
      FUZZ_CHECK(bytes_of(node) == data + *it);
      node = node->next;
    }
    FUZZ_CHECK(node == nullptr);
  }
}

void check_index(const table::hash_list& list, std::int32_t count, const unsigned char* data,
                 const std::vector<taken_record>& taken) {
  FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == taken.size());
  FUZZ_CHECK(list.complete());
  // An empty index needs no memory and may be absent.
  const table::hash_node* const* index = list.animdata_sorted_name();
  FUZZ_CHECK(index != nullptr || count == 0);
  std::vector<std::size_t> offsets;
  for (std::int32_t i = 0; i < count; ++i) {
    offsets.push_back(static_cast<std::size_t>(bytes_of(index[i]) - data));
    if (i > 0) {
      const int order = model::compare_names(bytes_of(index[i - 1]), bytes_of(index[i]));
      FUZZ_CHECK(order < 0 || (order == 0 && bytes_of(index[i - 1]) < bytes_of(index[i])));
    }
  }
  // Every record taken, once: the walk lists them in increasing offsets.
  std::sort(offsets.begin(), offsets.end());
  for (std::size_t i = 0; i < offsets.size(); ++i) FUZZ_CHECK(offsets[i] == taken[i].offset);
}

// The public view of the same content: every record where the index has it,
// with its fields and the block it lies in.
void check_public_table(const binary_table& table, const table::hash_list& list,
                        const unsigned char* data, const std::vector<taken_record>& taken) {
  FUZZ_CHECK(table.complete());
  FUZZ_CHECK(table.size() == static_cast<std::int32_t>(taken.size()));
  for (std::int32_t i = 0; i < table.size(); ++i) {
    const record_view v = table.record(i);
    const unsigned char* r = bytes_of(list.animdata_sorted_name()[i]);
    FUZZ_CHECK(reinterpret_cast<const unsigned char*>(v.name) == r);
    FUZZ_CHECK(v.name_length == model::printed_length(r));
    FUZZ_CHECK(v.frames_per_direction == model::load_le32(r + 8));
    FUZZ_CHECK(v.animation_speed == model::load_le32(r + 12));
    FUZZ_CHECK(v.frame_data == r + model::frame_offset);
    const auto in_file = std::find_if(taken.begin(), taken.end(),
                                      [&](const taken_record& t) { return data + t.offset == r; });
    FUZZ_CHECK(in_file != taken.end() && v.bucket == in_file->bucket);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT32_MAX) return 0;
  const auto length = static_cast<std::int32_t>(size);
  fuzz::test_allocator memory;
  fuzz::message_capture messages;

  const std::vector<taken_record> taken = records_in(data, size);
  table::hash_list list(memory, messages);
  table::read_binary_table(data, length, list);
  check_hash_lists(list, data, taken);
  const std::int32_t count = table::build_sorted_name(list);
  check_index(list, count, data, taken);

  // The index once more, granted itself but not its key array: sorted
  // through the node pointers instead, into the same order.
  {
    fuzz::test_allocator index_only;
    table::hash_list by_pointers(index_only, messages);
    table::read_binary_table(data, length, by_pointers);
    index_only.grant(1);
    FUZZ_CHECK(table::build_sorted_name(by_pointers) == count);
    for (std::int32_t i = 0; i < count; ++i) {
      FUZZ_CHECK(by_pointers.animdata_sorted_name()[i]->record ==
                 list.animdata_sorted_name()[i]->record);
    }
  }

  // The text, from the model: the records taken, in file order.
  std::vector<model::record> in_file_order;
  for (const taken_record& t : taken)
    in_file_order.push_back(model::record_from_image(data + t.offset));
  const std::string expected_text = model::sorted_text_table(in_file_order);

  // Written by the table layer through the smallest buffer, which fills and
  // drains many times over...
  fuzz::vector_sink small;
  {
    fuzz::test_allocator none(0);
    platform::out_stream out(small, platform::line_ends::text, none);
    table::write_text_header(out);
    table::write_text_table(out, list.animdata_sorted_name(), count);
    FUZZ_CHECK(out.flush());
  }
  FUZZ_CHECK(small.bytes() == expected_text);

  // Formatted on threads, from the first line on, as large tables are.
  if (count > 0) {
    fuzz::vector_sink threaded;
    platform::out_stream out(threaded, platform::line_ends::text);
    table::write_text_header(out);
    table::write_text_table(out, list.animdata_sorted_name(), count, 1 + count % 3,
                            system_allocator(), 0);
    FUZZ_CHECK(out.flush());
    FUZZ_CHECK(threaded.bytes() == expected_text);
  }

  // ... and by the public table.
  const binary_table table(data, length, messages, memory);
  check_public_table(table, list, data, taken);
  fuzz::vector_sink text;
  FUZZ_CHECK(table.write_text(text) == status::ok);
  FUZZ_CHECK(text.bytes() == expected_text);

  // With memory to spare, nothing is ever reported.
  FUZZ_CHECK(messages.text().empty());
  return 0;
}
