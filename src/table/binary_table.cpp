#include "table/binary_table.h"

#include <algorithm>
#include <cstring>

#include "platform/compiler.h"
#include "platform/memory.h"
#include "platform/pieces.h"
#include "platform/threads.h"

namespace quorvex::table {

void read_binary_table(const unsigned char* data, std::size_t size, hash_list& list) {
  const auto end = static_cast<std::int64_t>(size);
  std::int64_t pos = 0;
  for (int bucket = 0; bucket < bucket_count; ++bucket) {
    if (pos + 4 > end) continue;
    const std::int32_t count = load_le32(data + pos);
    pos += 4;
    // The records of the block that lie wholly inside the data: once one
    // does not fit, no later one can.
    const std::int64_t fit = (end - pos) / static_cast<std::int64_t>(record_size);
    const std::int64_t taken = count < fit ? count : fit;
    for (std::int64_t i = 0; i < taken; ++i) {
      hash_list_add(list, bucket, reinterpret_cast<const animdata_record*>(data + pos));
      pos += record_size;
    }
  }
}

namespace {

void write_count(platform::out_stream& out, std::uint32_t count) {
  unsigned char bytes[4];
  store_le32(bytes, static_cast<std::int32_t>(count));
  out.write_raw(bytes, 4);
}

// Records copied in one piece of the output made on a thread.
constexpr std::size_t records_per_piece = 2048;
// Copying out is bound by memory more than by cores: a few threads are
// enough, and their bucket counts stay small on the stack.
constexpr unsigned most_copy_threads = 16;

// Copies the grouped records into pieces on `threads` threads and writes
// them in order: the piece of positions [from, to) of `order` holds the
// count of every bucket that begins at one of them, before its first record
// (and, for the last piece, the counts of the empty buckets at the end).
// False, having written nothing, if the buffers cannot be had.
bool write_grouped_in_parallel(platform::out_stream& out, const record_buffer* const* records,
                               const std::uint32_t* order, std::size_t n,
                               const std::uint32_t* per_bucket, const std::size_t* starts,
                               unsigned threads, allocator& memory) {
  const auto pieces = static_cast<std::int64_t>((n + records_per_piece - 1) / records_per_piece);
  // A piece holds its records and at most every count.
  constexpr std::size_t piece_bytes = records_per_piece * record_size + 4 * bucket_count;
  return platform::write_pieces_in_order(
      out, threads, pieces, piece_bytes, memory, [&](std::int64_t piece, char* buffer) {
        auto* p = reinterpret_cast<unsigned char*>(buffer);
        const std::size_t from = static_cast<std::size_t>(piece) * records_per_piece;
        const std::size_t to = from + records_per_piece < n ? from + records_per_piece : n;
        int bucket = 0;
        while (bucket < bucket_count && starts[bucket] < from) ++bucket;
        constexpr std::size_t ahead = 8;
        for (std::size_t k = from; k < to; ++k) {
          for (; bucket < bucket_count && starts[bucket] == k; ++bucket, p += 4)
            store_le32(p, static_cast<std::int32_t>(per_bucket[bucket]));
          if (k + ahead < to) {
            const auto* next = reinterpret_cast<const char*>(records[order[k + ahead]]);
            QUORVEX_PREFETCH(next);
            QUORVEX_PREFETCH(next + 64);
            QUORVEX_PREFETCH(next + 128);
          }
          std::memcpy(p, &records[order[k]]->record, record_size);
          p += record_size;
        }
        if (to == n) {
          for (; bucket < bucket_count; ++bucket, p += 4)
            store_le32(p, static_cast<std::int32_t>(per_bucket[bucket]));
        }
        return reinterpret_cast<char*>(p);
      });
}

}  // namespace

// Below this many records a table is written on one thread.
constexpr std::size_t parallel_minimum_records = 16384;

void write_binary_table(platform::out_stream& out, const record_buffer* const* records,
                        std::int64_t count, allocator& memory,
                        const platform::parallel_plan& plan) {
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  const unsigned threads = plan.threads_for(n, parallel_minimum_records, most_copy_threads);
  // Each share counts the buckets of its records.
  std::uint32_t shares[most_copy_threads][bucket_count] = {};
  plan.for_shares(n, threads, [&](unsigned k, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) ++shares[k][records[i]->bucket];
  });
  std::uint32_t per_bucket[bucket_count] = {};
  for (unsigned k = 0; k < threads; ++k) {
    for (int b = 0; b < bucket_count; ++b) per_bucket[b] += shares[k][b];
  }

  // Group the records by bucket with one counting pass: `order` lists the
  // array positions bucket by bucket, in array order within each bucket.
  std::uint32_t* order = platform::allocate_array<std::uint32_t>(memory, n);
  if (order != nullptr || n == 0) {
    // Where each thread's records of each bucket go, and where each bucket
    // begins.
    std::size_t next[most_copy_threads][bucket_count];
    std::size_t begins[bucket_count];
    std::size_t start = 0;
    for (int b = 0; b < bucket_count; ++b) {
      begins[b] = start;
      for (unsigned k = 0; k < threads; ++k) {
        next[k][b] = start;
        start += shares[k][b];
      }
    }
    plan.for_shares(n, threads, [&](unsigned k, std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i)
        order[next[k][records[i]->bucket]++] = static_cast<std::uint32_t>(i);
    });
    if (threads > 1 &&
        write_grouped_in_parallel(out, records, order, n, per_bucket, begins, threads, memory)) {
      platform::deallocate_array(memory, order, n);
      return;
    }
    std::size_t k = 0;
    for (int b = 0; b < bucket_count; ++b) {
      write_count(out, per_bucket[b]);
      for (std::uint32_t left = per_bucket[b]; left > 0; --left) {
        out.write_raw(&records[order[k++]]->record, record_size);
      }
    }
    platform::deallocate_array(memory, order, n);
    return;
  }

  // No memory for the grouping: one pass per non-empty bucket instead, which
  // writes the same bytes.
  for (int b = 0; b < bucket_count; ++b) {
    write_count(out, per_bucket[b]);
    std::uint32_t left = per_bucket[b];
    for (std::size_t i = 0; left > 0; ++i) {
      if (records[i]->bucket != b) continue;
      out.write_raw(&records[i]->record, record_size);
      --left;
    }
  }
}

}  // namespace quorvex::table
