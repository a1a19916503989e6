#pragma once

#include <atomic>
#include <functional>

namespace kerno {

// The processors this process may run on: those of its CPU affinity (taskset, a container's
// cpuset), fewer when a CPU quota of its control group allows less (a container's --cpus);
// at least one.
unsigned AvailableCores();

// Runs work(worker) for worker 0 to workers - 1, each on a thread of its own (worker 0 on the
// calling one), and rethrows the first exception any of them threw once all have stopped.
// `stop` is set when one fails, so that the others can give up early.
void RunOnThreads(unsigned workers, std::atomic<bool>& stop,
                  const std::function<void(unsigned worker)>& work);

}  // namespace kerno
