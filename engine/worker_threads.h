#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/contract.h"

namespace kerno {

// The processors this process may run on: those of its CPU affinity (taskset, a container's
// cpuset), fewer when a CPU quota of its control group allows less (a container's --cpus);
// at least one.
unsigned AvailableCores();

// The most worker threads a run starts, whatever it asks for. Each worker holds a block, tables
// and buffers of its own, and the buffers that workers hand one another grow with the square of
// their number (bench/README.md has the figures); sixteen already scan the log about as fast as
// the page cache gives it, so more would only take memory.
inline constexpr unsigned kMostWorkers = 16;

// The number of worker threads a request for `jobs` gets (0: every core the process may use),
// at most kMostWorkers.
unsigned WorkerCount(unsigned jobs);

// The threads worth starting, at most `threads`, for work on `names` distinct names: a thread
// for fewer than a few thousand costs more than it saves.
unsigned UsefulThreads(std::size_t names, unsigned threads);

// Runs work(worker) for worker 0 to workers - 1, each on a thread of its own (worker 0 on the
// calling one), and rethrows the first exception any of them threw once all have stopped.
// `stop` is set when one fails, so that the others can give up early. A thread that cannot be
// started fails the same way.
void RunOnThreads(unsigned workers, std::atomic<bool>& stop,
                  const std::function<void(unsigned worker)>& work);

// Calls work(t, first, last) on threads t = 0 to `threads` - 1, each for its share
// [first, last) of the items [from, from + count).
template <class Work>
void OnThreadShares(std::size_t from, std::size_t count, unsigned threads, const Work& work) {
  KERNO_ASSERT(threads >= 1);
  std::atomic<bool> stop{false};
  RunOnThreads(threads, stop, [&](unsigned t) {
    work(t, from + count * t / threads, from + count * (t + 1) / threads);
  });
}

// Makes the text of the items [0, count) on `threads` threads, in rounds of at most
// `roundItems` items so that the texts held at once stay bounded. In each round every thread
// makes the text of its share: make(first, last, text) appends it to a text of the thread's own,
// emptied beforehand; then put(text) takes the round's texts in the items' order.
template <class Make, class Put>
void MakeTextInRounds(std::size_t count, std::size_t roundItems, unsigned threads, const Make& make,
                      const Put& put) {
  std::vector<std::string> texts(threads);
  for (std::size_t from = 0; from < count; from += roundItems) {
    const std::size_t round = std::min(roundItems, count - from);
    OnThreadShares(from, round, threads, [&](unsigned t, std::size_t first, std::size_t last) {
      texts[t].clear();
      make(first, last, texts[t]);
    });
    for (const std::string& text : texts) put(text);
  }
}

}  // namespace kerno
