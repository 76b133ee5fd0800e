// The hash list: one node for each record of a loaded binary table, with the
// number of the bucket block it lies in, and the sorted name index built
// from the nodes.
//
// Records are never copied: a node refers to its record where it lies in the
// loaded file, and the index refers to the nodes. Nodes are carved out of
// large chunks rather than allocated one by one, which keeps them close
// together and costs no allocator overhead per record; each is still a node
// of its own. Everything a hash list holds comes from the allocator it is
// given and goes with it.
#pragma once

#include <cstdint>

#include "platform/threads.h"
#include "quorvex/quorvex.h"
#include "table/chunk_pool.h"
#include "table/record.h"

namespace quorvex::table {

// Two references wide, as the tool has always counted a node: the bucket
// takes the place of the link to the next node of its list, which nothing
// walks.
struct hash_node {
  const animdata_record* record;
  std::intptr_t bucket;
};

class hash_list {
 public:
  // No nodes, no index. Memory refused is told to `events`.
  hash_list(allocator& memory, observer& events);
  hash_list(const hash_list&) = delete;
  hash_list& operator=(const hash_list&) = delete;
  ~hash_list();

  std::int64_t node_count() const { return node_count_; }

  // The sorted name index: one entry per node, in name order; entries whose
  // names compare equal stand in the order of their records in memory, which
  // for a loaded file is file order. Null until build_sorted_name has run,
  // and when its allocation failed.
  const hash_node* const* animdata_sorted_name() const { return sorted_; }

  // False once a record could not be added or the index could not be made.
  bool complete() const { return complete_; }

 private:
  friend void hash_list_add(hash_list&, std::int32_t, const animdata_record*);
  friend std::int64_t build_sorted_name(hash_list&, const platform::parallel_plan&);

  allocator& memory_;
  observer& events_;
  chunk_pool<hash_node> nodes_;
  std::int64_t node_count_ = 0;
  hash_node** sorted_ = nullptr;
  std::size_t sorted_count_ = 0;
  bool complete_ = true;
};

// Adds a node for `record` in bucket `bucket`; a bucket outside 0..255 is
// ignored. If no node can be had, tells memory_refused (hash_node, the
// node's size, the record's name and the bucket) and leaves the list as it
// was.
void hash_list_add(hash_list& list, std::int32_t bucket, const animdata_record* record);

// Makes the sorted name index of every node and returns its entry count; 0,
// after telling memory_refused (sorted_name_index, the index's size), if the
// index cannot be allocated. A second call makes the index anew. Large
// indexes are sorted on the plan's threads; the order is the same for any
// count.
std::int64_t build_sorted_name(hash_list& list, const platform::parallel_plan& plan);

}  // namespace quorvex::table
