// Work spread over threads, for the large tables.
#pragma once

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

}  // namespace quorvex::platform
