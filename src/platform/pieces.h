// Output made in pieces on several threads and written in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"
#include "platform/out_stream.h"
#include "platform/threads.h"
#include "quorvex/sinks.h"

namespace quorvex::platform {

// Pieces in flight per thread: enough that no thread waits for a buffer.
constexpr unsigned buffers_per_thread = 3;

// Makes `pieces` pieces of at most `piece_bytes` bytes each on `threads`
// threads (at most most_threads), make(i, buffer) putting piece i at
// `buffer` and returning its end, and writes them through `out` in order.
// False, having made and written nothing, if the buffers cannot be had from
// `memory`.
template <typename Make>
bool write_pieces_in_order(out_stream& out, unsigned threads, std::int64_t pieces,
                           std::size_t piece_bytes, allocator& memory, Make make) {
  const unsigned buffer_count = threads * buffers_per_thread;
  char* buffers = allocate_array<char>(memory, buffer_count * piece_bytes);
  if (buffers == nullptr) return false;
  char* ends[most_buffers] = {};
  make_in_order(
      threads, pieces, buffer_count,
      [&](std::int64_t piece, unsigned b) { ends[b] = make(piece, buffers + b * piece_bytes); },
      [&](std::int64_t, unsigned b) {
        const char* begin = buffers + b * piece_bytes;
        out.write_through(begin, static_cast<std::size_t>(ends[b] - begin));
      });
  deallocate_array(memory, buffers, buffer_count * piece_bytes);
  return true;
}

}  // namespace quorvex::platform
