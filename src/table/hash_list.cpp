#include "table/hash_list.h"

#include <algorithm>
#include <functional>

#include "platform/memory.h"
#include "platform/messages.h"

namespace quorvex::table {

namespace {

// Up to 2 MiB of nodes per chunk: a whole large page where the system has
// them.
constexpr std::size_t nodes_per_chunk = (std::size_t{2} << 20) / sizeof(hash_node);

// A node with its record's name key beside it, so that sorting follows no
// pointer per comparison.
struct sort_entry {
  std::uint64_t key;
  hash_node* node;
};

// Name order by key, and records at lower addresses first among equal names.
bool entry_before(std::uint64_t key_a, const animdata_record* a, std::uint64_t key_b,
                  const animdata_record* b) {
  if (key_a != key_b) return key_a < key_b;
  return std::less<const animdata_record*>()(a, b);
}

}  // namespace

hash_list::hash_list(allocator& memory, message_sink& messages)
    : memory_(memory), messages_(messages), nodes_(memory, nodes_per_chunk) {}

hash_list::~hash_list() {
  platform::deallocate_array(memory_, sorted_, sorted_count_);
}

void hash_list_add(hash_list& list, std::int32_t bucket, const animdata_record* record) {
  if (bucket < 0 || bucket >= bucket_count) return;
  hash_node* node = list.nodes_.allocate();
  if (node == nullptr) {
    platform::report(
        list.messages_, "can't allocate %i bytes for adding record '%.7s' to the hash list # %i\n",
        static_cast<int>(sizeof(hash_node)), record->CofName, static_cast<int>(bucket));
    list.complete_ = false;
    return;
  }
  node->record = record;
  node->next = list.heads_[bucket];
  list.heads_[bucket] = node;
  ++list.node_count_;
}

std::int32_t build_sorted_name(hash_list& list) {
  platform::deallocate_array(list.memory_, list.sorted_, list.sorted_count_);
  list.sorted_ = nullptr;
  list.sorted_count_ = 0;
  const std::size_t count = list.node_count_;
  // An empty index needs no memory, and asking for none is no failure.
  if (count == 0) return 0;
  hash_node** index = platform::allocate_array<hash_node*>(list.memory_, count);
  if (index == nullptr) {
    platform::report(list.messages_, "can't allocate %lli bytes for animdata_sorted_name\n",
                     static_cast<long long>(count * sizeof(hash_node*)));
    list.complete_ = false;
    return 0;
  }

  // Sorting (key, node) pairs keeps the records' names out of the
  // comparisons; without memory for the pairs, the index is sorted through
  // its pointers instead, into the same order.
  if (auto* entries = platform::allocate_array<sort_entry>(list.memory_, count)) {
    platform::advise_large_block(entries, count * sizeof(sort_entry));
    std::size_t n = 0;
    list.nodes_.for_each([&](hash_node* node) { entries[n++] = {name_key(*node->record), node}; });
    // The records are looked at only where two keys tie.
    std::sort(entries, entries + count, [](const sort_entry& a, const sort_entry& b) {
      if (a.key != b.key) return a.key < b.key;
      return std::less<const animdata_record*>()(a.node->record, b.node->record);
    });
    for (std::size_t i = 0; i < count; ++i) index[i] = entries[i].node;
    platform::deallocate_array(list.memory_, entries, count);
  } else {
    std::size_t n = 0;
    list.nodes_.for_each([&](hash_node* node) { index[n++] = node; });
    std::sort(index, index + count, [](const hash_node* a, const hash_node* b) {
      return entry_before(name_key(*a->record), a->record, name_key(*b->record), b->record);
    });
  }
  list.sorted_ = index;
  list.sorted_count_ = count;
  return static_cast<std::int32_t>(count);
}

}  // namespace quorvex::table
