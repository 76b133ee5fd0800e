// The hash list: 256 bucket lists of the records of a loaded binary table,
// mirroring its 256 bucket blocks, and the sorted name index built from it.
//
// Records are never copied: a node refers to its record where it lies in the
// loaded file, and the index refers to the nodes. Nodes are carved out of
// large chunks rather than allocated one by one, which keeps them close
// together and costs no allocator overhead per record; each is still a node
// of its own, put at the front of its bucket's list. Everything a hash list
// holds comes from the allocator it is given and goes with it.
#pragma once

#include <cstdint>

#include "quorvex/sinks.h"
#include "table/chunk_pool.h"
#include "table/record.h"

namespace quorvex::table {

struct hash_node {
  const animdata_record* record;
  hash_node* next;
};

class hash_list {
 public:
  // All 256 lists empty, no index. Allocation failures are reported on
  // `messages`.
  hash_list(allocator& memory, message_sink& messages);
  hash_list(const hash_list&) = delete;
  hash_list& operator=(const hash_list&) = delete;
  ~hash_list();

  // The first node of a bucket's list; each list holds its records in the
  // reverse order of their addition.
  const hash_node* head(int bucket) const { return heads_[bucket]; }

  // The sorted name index: one entry per node, in name order; entries whose
  // names compare equal stand in the order of their records in memory, which
  // for a loaded file is file order. Null until build_sorted_name has run,
  // and when its allocation failed.
  const hash_node* const* animdata_sorted_name() const { return sorted_; }

  // False once a record could not be added or the index could not be made.
  bool complete() const { return complete_; }

 private:
  friend void hash_list_add(hash_list&, std::int32_t, const animdata_record*);
  friend std::int32_t build_sorted_name(hash_list&, unsigned);

  allocator& memory_;
  message_sink& messages_;
  chunk_pool<hash_node> nodes_;
  hash_node* heads_[bucket_count] = {};
  std::size_t node_count_ = 0;
  hash_node** sorted_ = nullptr;
  std::size_t sorted_count_ = 0;
  bool complete_ = true;
};

// Puts `record` at the front of bucket `bucket`'s list. A bucket outside
// 0..255 is ignored. If no node can be had, reports
// "can't allocate %i bytes for adding record '%.7s' to the hash list # %i\n"
// and leaves the lists as they were.
void hash_list_add(hash_list& list, std::int32_t bucket, const animdata_record* record);

// Makes the sorted name index of every node of the lists and returns its
// entry count; 0, after reporting
// "can't allocate %lli bytes for animdata_sorted_name\n" with the index's
// size, if the index cannot be allocated. A second call makes the index
// anew, of the nodes there are then. Large indexes are sorted on up to
// `threads` threads; the order is the same for any count.
std::int32_t build_sorted_name(hash_list& list, unsigned threads = 1);

// The least entry count sorted on more than one thread.
constexpr std::size_t parallel_sort_minimum = 65536;

}  // namespace quorvex::table
