#include "table/hash_list.h"

#include <algorithm>
#include <functional>

#include "platform/memory.h"
#include "platform/threads.h"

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

// The records are looked at only where two keys tie. An object rather than
// a function, so that the sort calls it inline, not through a pointer.
struct entry_less {
  bool operator()(const sort_entry& a, const sort_entry& b) const {
    return entry_before(a.key, a.node->record, b.key, b.node->record);
  }
};

// Below this many entries a comparison sort beats another radix pass.
constexpr std::size_t small_range = 64;

// Where a radix pass put its entries: bucket d holds [start[d], start[d + 1]).
struct radix_buckets {
  std::size_t start[257];
};

// Groups [begin, end) in place by the key byte that `shift` selects, in
// increasing order of that byte (an American flag sort pass: each entry is
// swapped straight into its bucket).
void radix_pass(sort_entry* begin, sort_entry* end, int shift, radix_buckets& buckets) {
  std::size_t count[256] = {};
  for (const sort_entry* e = begin; e != end; ++e) ++count[(e->key >> shift) & 0xFF];
  std::size_t next[256];
  std::size_t at = 0;
  for (int d = 0; d < 256; ++d) {
    buckets.start[d] = next[d] = at;
    at += count[d];
  }
  buckets.start[256] = at;
  for (int d = 0; d < 256; ++d) {
    const std::size_t bucket_end = buckets.start[d + 1];
    while (next[d] < bucket_end) {
      sort_entry moving = begin[next[d]];
      for (;;) {
        const auto digit = static_cast<unsigned>((moving.key >> shift) & 0xFF);
        if (static_cast<int>(digit) == d) break;
        std::swap(moving, begin[next[digit]++]);
      }
      begin[next[d]++] = moving;
    }
  }
}

// The shift of the most significant key byte at or below `shift` on which
// the entries of [begin, end) differ; -8 if their keys are all equal.
int first_differing_shift(const sort_entry* begin, const sort_entry* end, int shift) {
  std::uint64_t differ = 0;
  for (const sort_entry* e = begin + 1; e < end; ++e) differ |= e->key ^ begin->key;
  while (shift >= 0 && ((differ >> shift) & 0xFF) == 0) shift -= 8;
  return shift;
}

// Sorts [begin, end), whose keys agree above the byte at `shift`: radix
// passes from the most significant byte down while the ranges are large,
// then comparisons, which also order equal names by record address.
void sort_entries(sort_entry* begin, sort_entry* end, int shift) {
  if (static_cast<std::size_t>(end - begin) <= small_range) {
    std::sort(begin, end, entry_less{});
    return;
  }
  shift = first_differing_shift(begin, end, shift);
  if (shift < 0) {
    std::sort(begin, end, entry_less{});
    return;
  }
  radix_buckets buckets;
  radix_pass(begin, end, shift, buckets);
  for (int d = 0; d < 256; ++d) {
    sort_entries(begin + buckets.start[d], begin + buckets.start[d + 1], shift - 8);
  }
}

// Below this many entries the index is sorted on one thread.
constexpr std::size_t parallel_sort_minimum = 65536;

// Fills `entries` with every node and its key, sorts them and writes the
// nodes in order into `index`, on the plan's threads: one radix pass here,
// then its buckets, in runs of about equal size, each on a thread.
void sort_nodes(const chunk_pool<hash_node>& nodes, std::size_t count, sort_entry* entries,
                hash_node** index, const platform::parallel_plan& plan) {
  const unsigned threads = plan.threads_for(count, parallel_sort_minimum);
  plan.for_shares(count, threads, [&](unsigned, std::size_t from, std::size_t to) {
    nodes.for_each_in(from, to, [&](std::size_t n, hash_node* node) {
      entries[n] = {name_key(*node->record), node};
    });
  });
  const auto put_in_index = [&](const sort_entry* begin, const sort_entry* end) {
    for (const sort_entry* e = begin; e != end; ++e) index[e - entries] = e->node;
  };
  const int shift = first_differing_shift(entries, entries + count, 56);
  if (shift < 0) {
    // One name throughout: order by address alone.
    std::sort(entries, entries + count, entry_less{});
    put_in_index(entries, entries + count);
    return;
  }
  radix_buckets buckets;
  radix_pass(entries, entries + count, shift, buckets);
  // Share k takes the radix buckets that start in the k-th share of the
  // entries.
  int first_bucket[platform::most_threads + 1] = {};
  int d = 0;
  for (unsigned k = 1; k < threads; ++k) {
    while (d < 256 && buckets.start[d] < platform::parallel_plan::share(count, k, threads)) ++d;
    first_bucket[k] = d;
  }
  first_bucket[threads] = 256;
  platform::run_on_threads(threads, [&](unsigned k) {
    for (int b = first_bucket[k]; b < first_bucket[k + 1]; ++b) {
      sort_entry* begin = entries + buckets.start[b];
      sort_entry* end = entries + buckets.start[b + 1];
      sort_entries(begin, end, shift - 8);
      put_in_index(begin, end);
    }
  });
}

}  // namespace

hash_list::hash_list(allocator& memory, observer& events)
    : memory_(memory), events_(events), nodes_(memory, nodes_per_chunk) {}

hash_list::~hash_list() {
  platform::deallocate_array(memory_, sorted_, sorted_count_);
}

void hash_list_add(hash_list& list, std::int32_t bucket, const animdata_record* record) {
  if (bucket < 0 || bucket >= bucket_count) return;
  hash_node* node = list.nodes_.allocate();
  if (node == nullptr) {
    memory_refusal refusal{allocation::hash_node, sizeof(hash_node)};
    refusal.name = record->CofName;
    refusal.bucket = bucket;
    list.events_.memory_refused(refusal);
    list.complete_ = false;
    return;
  }
  node->record = record;
  node->bucket = bucket;
  ++list.node_count_;
}

std::int64_t build_sorted_name(hash_list& list, const platform::parallel_plan& plan) {
  platform::deallocate_array(list.memory_, list.sorted_, list.sorted_count_);
  list.sorted_ = nullptr;
  list.sorted_count_ = 0;
  const auto count = static_cast<std::size_t>(list.node_count_);
  // An empty index needs no memory, and asking for none is no failure.
  if (count == 0) return 0;
  hash_node** index = platform::allocate_array<hash_node*>(list.memory_, count);
  if (index == nullptr) {
    list.events_.memory_refused(
        {allocation::sorted_name_index, static_cast<std::int64_t>(count * sizeof(hash_node*))});
    list.complete_ = false;
    return 0;
  }

  // Sorting (key, node) pairs keeps the records' names out of the
  // comparisons; without memory for the pairs, the index is sorted through
  // its pointers instead, into the same order.
  if (auto* entries = platform::allocate_array<sort_entry>(list.memory_, count)) {
    platform::advise_large_block(entries, count * sizeof(sort_entry));
    sort_nodes(list.nodes_, count, entries, index, plan);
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
  return static_cast<std::int64_t>(count);
}

}  // namespace quorvex::table
