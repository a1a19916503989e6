#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/contract.h"
#include "engine/workers.h"  // WorkerCount, UsefulThreads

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

// Under a limit on the process's address space (ulimit -v), has all threads allocate from one
// arena: the allocator would otherwise reserve 64 MiB of that space for each thread's own, and
// keep it after the thread ends, where a run short of memory needs it for its names. Without a
// limit nothing changes.
void ShareArenasUnderAddressLimit();

// How many of `workers` workers can run at once: the calling thread and the threads that the
// system lets start (a limit on the number of processes, memory for their stacks), one fewer
// than start, since reading a log front to back takes a thread besides its workers; at least
// one. The threads are started together and ended at once.
unsigned StartableWorkers(unsigned workers);

// Called while an exception is handled: the system's reason when it tells that memory or
// threads ran out (std::bad_alloc, a thread that could not be started), empty for any other.
std::string ShortageReason();

// What RunOnThreads does about a thread that cannot be started (a limit on the number of
// processes, or memory).
enum class Unstarted {
  Fail,         // the work fails: its workers need one another at the same time
  RunOnCaller,  // the calling thread does that worker's work, and the rest's, after its own
};

// Thrown by work that gives up, deep inside, because `stop` was set: the failure that set it is
// the one RunOnThreads rethrows.
struct GivenUp {};

// Runs work(worker) for worker 0 to workers - 1, each on a thread of its own (worker 0 on the
// calling one), and rethrows the first exception any of them threw once all have stopped.
// `stop` is set when one fails, so that the others can give up early. A thread that cannot be
// started fails the same way, or has its work done on the calling thread. The threads answer
// to the calling thread's run (CancelScope).
void RunOnThreads(unsigned workers, std::atomic<bool>& stop,
                  const std::function<void(unsigned worker)>& work,
                  Unstarted unstarted = Unstarted::Fail);

// Calls work(t, first, last) on threads t = 0 to `threads` - 1, each for its share
// [first, last) of the items [from, from + count); the calling thread takes the shares of the
// threads that cannot be started.
template <class Work>
void OnThreadShares(std::size_t from, std::size_t count, unsigned threads, const Work& work) {
  KERNO_ASSERT(threads >= 1);
  std::atomic<bool> stop{false};
  RunOnThreads(
      threads, stop,
      [&](unsigned t) { work(t, from + count * t / threads, from + count * (t + 1) / threads); },
      Unstarted::RunOnCaller);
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
