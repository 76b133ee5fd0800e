// Work spread over threads, for the large tables.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quorvex::platform {

// The most threads a conversion uses, whatever it is asked for.
constexpr unsigned most_threads = 64;

// Runs work(k) for every k below `count` (at most most_threads): k = 0 on
// this thread, the others on threads of their own, and returns when all are
// done. Work whose thread cannot be started runs here instead.
template <typename Work>
void run_on_threads(unsigned count, Work work) {
  std::thread threads[most_threads];
  if (count > most_threads) count = most_threads;
  for (unsigned k = 1; k < count; ++k) {
    try {
      threads[k] = std::thread(work, k);
    } catch (...) {
      work(k);
    }
  }
  work(0);
  for (unsigned k = 1; k < count; ++k) {
    if (threads[k].joinable()) threads[k].join();
  }
}

// How the stages of one run share their work out over threads, made once
// per run from the caller's thread count. Each stage asks how many threads
// its work is worth, given the least amount of work (its own measure:
// records, lines, bytes) for which going parallel pays off; below that it
// runs on the calling thread alone, by the same code or by its serial
// version. The k-th share of n items is the same for every stage.
class parallel_plan {
 public:
  // `threads` is clamped to 1..most_threads; with `split_small`, every stage
  // goes parallel whatever its size (for tests: the bytes are the same).
  explicit parallel_plan(unsigned threads = 1, bool split_small = false)
      : threads_(threads < 1              ? 1
                 : threads > most_threads ? most_threads
                                          : threads),
        split_small_(split_small) {}

  unsigned threads() const { return threads_; }

  // The threads a stage of `items` items uses: every thread once `items`
  // reaches `minimum` (or small tables are split), never more than `most`
  // nor more than the items; otherwise 1.
  unsigned threads_for(std::size_t items, std::size_t minimum, unsigned most = most_threads) const {
    if (threads_ == 1 || (items < minimum && !split_small_)) return 1;
    unsigned n = threads_ < most ? threads_ : most;
    if (items < n) n = items < 1 ? 1 : static_cast<unsigned>(items);
    return n;
  }

  // The first of the items [0, items) that share k of `parts` takes when
  // they are shared out in order, in shares of about equal size; share(n,
  // parts, parts) is n.
  static std::size_t share(std::size_t items, unsigned k, unsigned parts) {
    return static_cast<std::size_t>(std::uint64_t{items} * k / parts);
  }

  // Runs work(k, begin, end) for the `parts` shares of [0, items), share 0
  // on this thread, and returns when all are done.
  template <typename Work>
  void for_shares(std::size_t items, unsigned parts, Work work) const {
    run_on_threads(
        parts, [&](unsigned k) { work(k, share(items, k, parts), share(items, k + 1, parts)); });
  }

 private:
  unsigned threads_;
  bool split_small_;
};

// The most buffers make_in_order cycles through.
constexpr unsigned most_buffers = 4 * most_threads;

// Makes `pieces` pieces of output on up to `threads` threads and emits them
// in order, one at a time. make(i, b) makes piece i into buffer b, which is
// i % buffer_count; emit(i, b) then hands it on, and only after that is
// buffer b used again. Each thread emits the pieces that are ready in order
// whenever no other is emitting, and makes the next piece otherwise, so no
// thread waits while there is work. buffer_count is at least 1 and at most
// most_buffers; a few per thread keep every thread busy.
template <typename Make, typename Emit>
void make_in_order(unsigned threads, std::int64_t pieces, unsigned buffer_count, Make make,
                   Emit emit) {
  if (buffer_count > most_buffers) buffer_count = most_buffers;
  std::mutex lock;
  std::condition_variable changed;
  std::int64_t next_made = 0;     // the next piece to make
  std::int64_t next_emitted = 0;  // the next piece to emit
  bool emitting = false;
  std::int64_t made[most_buffers];  // the piece each buffer holds, made
  for (unsigned b = 0; b < buffer_count; ++b) made[b] = -1;
  const auto buffer_of = [&](std::int64_t i) { return static_cast<unsigned>(i % buffer_count); };
  run_on_threads(threads, [&](unsigned) {
    std::unique_lock<std::mutex> held(lock);
    while (next_emitted < pieces) {
      if (!emitting && made[buffer_of(next_emitted)] == next_emitted) {
        emitting = true;
        const std::int64_t from = next_emitted;
        std::int64_t to = from;
        while (to < pieces && made[buffer_of(to)] == to) ++to;
        held.unlock();
        for (std::int64_t i = from; i < to; ++i) emit(i, buffer_of(i));
        held.lock();
        next_emitted = to;
        emitting = false;
        changed.notify_all();
      } else if (next_made < pieces && next_made < next_emitted + buffer_count) {
        const std::int64_t i = next_made++;
        held.unlock();
        make(i, buffer_of(i));
        held.lock();
        made[buffer_of(i)] = i;
        if (i == next_emitted) changed.notify_all();
      } else {
        changed.wait(held);
      }
    }
  });
}

}  // namespace quorvex::platform
