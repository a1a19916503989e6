#include "engine/worker_threads.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kerno {

namespace {

// The cores that the control group's CPU quota amounts to, rounded up; 0 for no quota.
unsigned QuotaCores() {
  double quota = 0, period = 0;
  std::ifstream v2("/sys/fs/cgroup/cpu.max");  // "max 100000" or "200000 100000"
  std::string max;
  if (v2 >> max >> period) {
    if (max == "max") return 0;
    quota = std::strtod(max.c_str(), nullptr);  // 0, no quota, for anything else
  } else {
    std::ifstream q("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"),
        p("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (!(q >> quota) || !(p >> period)) return 0;
  }
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(std::max(1.0, quota / period + 0.999));
}

}  // namespace

unsigned AvailableCores() {
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned quota = QuotaCores();
  if (quota != 0) cores = std::min(cores, quota);
  return std::max(1u, cores);
}

unsigned WorkerCount(unsigned jobs) {
  return std::min(jobs != 0 ? jobs : AvailableCores(), kMostWorkers);
}

unsigned UsefulThreads(std::size_t names, unsigned threads) {
  // Below this many names for each thread, a thread costs more than it saves.
  constexpr std::size_t kNamesPerThread = 8192;
  return static_cast<unsigned>(
      std::clamp<std::size_t>(names / kNamesPerThread, 1, std::max(1u, threads)));
}

void RunOnThreads(unsigned workers, std::atomic<bool>& stop,
                  const std::function<void(unsigned worker)>& work) {
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto fail = [&] {
    std::lock_guard<std::mutex> hold(failureLock);
    if (!failure) failure = std::current_exception();
    stop = true;
  };
  auto guarded = [&](unsigned worker) {
    try {
      work(worker);
    } catch (...) {
      fail();
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(guarded, w);
  } catch (...) {
    // A thread that cannot be started (a limit on the number of processes, or memory) fails
    // the whole: the threads already running are told to stop, and worker 0 still runs, since
    // they may wait on it, as the workers of a front-to-back reading wait on its reader.
    fail();
  }
  guarded(0);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kerno
