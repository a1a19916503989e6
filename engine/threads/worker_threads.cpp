#include "engine/threads/worker_threads.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/threads/cancel_point.h"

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

// The stack of a worker thread. Its work keeps a few kilobytes on the stack (the sorts nest as
// deep as the number of names has bits; a collation key takes a few buffers), where the
// system's default of 8 MiB a thread, kept for reuse once the thread ends, took address space
// that a run short of it needs for its names: under a limit on it, a run that had fallen back
// from many workers to one failed where a run on one worker from the start went through.
constexpr std::size_t kWorkerStack = std::size_t{512} << 10;

// A thread with a stack of kWorkerStack bytes that runs `work`, joined when it goes.
class WorkerThread {
 public:
  // Throws std::system_error when the system refuses the thread.
  explicit WorkerThread(std::function<void()> work) {
    auto held = std::make_unique<std::function<void()>>(std::move(work));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStack);
    const int error = pthread_create(&id_, &attributes, &Start, held.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category());
    held.release();
  }
  ~WorkerThread() { pthread_join(id_, nullptr); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

 private:
  // The work never throws: RunOnThreads and StartableWorkers give it no exception to let out.
  static void* Start(void* work) {
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
    (*owned)();
    return nullptr;
  }
  pthread_t id_;
};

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

void ShareArenasUnderAddressLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

unsigned StartableWorkers(unsigned workers) {
  std::mutex lock;
  std::condition_variable released;
  bool done = false;
  std::vector<std::unique_ptr<WorkerThread>> threads;
  try {
    threads.reserve(workers);
    while (threads.size() < workers) {
      threads.push_back(std::make_unique<WorkerThread>([&] {
        std::unique_lock<std::mutex> hold(lock);
        released.wait(hold, [&] { return done; });
      }));
    }
  } catch (...) {
    // As many as started.
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  released.notify_all();
  const auto started = static_cast<unsigned>(threads.size());
  threads.clear();  // joined
  return std::max(1u, started);
}

unsigned UsefulThreads(std::size_t names, unsigned threads) {
  // Below this many names for each thread, a thread costs more than it saves.
  constexpr std::size_t kNamesPerThread = 8192;
  return static_cast<unsigned>(
      std::clamp<std::size_t>(names / kNamesPerThread, 1, std::max(1u, threads)));
}

std::string ShortageReason() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return std::strerror(ENOMEM);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::resource_unavailable_try_again ||
        e.code() == std::errc::not_enough_memory)
      return std::strerror(e.code().value());
  } catch (...) {
  }
  return {};
}

void RunOnThreads(unsigned workers, std::atomic<bool>& stop,
                  const std::function<void(unsigned worker)>& work, Unstarted unstarted) {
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
  RunObserver* const run = CancelScope::Current();
  auto onThread = [&](unsigned worker) {
    const CancelScope scope(run);
    guarded(worker);
  };
  std::vector<std::unique_ptr<WorkerThread>> threads;
  unsigned started = 1;
  try {
    threads.reserve(workers);
    for (unsigned w = 1; w < workers; ++w) {
      threads.push_back(std::make_unique<WorkerThread>([&onThread, w] { onThread(w); }));
      started = w + 1;
    }
  } catch (...) {
    // The threads already running are told to stop, and worker 0 still runs, since they may
    // wait on it, as the workers of a front-to-back reading wait on its reader.
    if (unstarted == Unstarted::Fail) fail();
  }
  guarded(0);
  if (unstarted == Unstarted::RunOnCaller)
    for (unsigned w = started; w < workers; ++w) guarded(w);
  threads.clear();  // joined
  if (failure) std::rethrow_exception(failure);
}

void MakeTextOnThreads(std::size_t count, std::size_t roundItems, unsigned threads,
                       const std::function<void(std::size_t, std::size_t, std::string&)>& make,
                       const std::function<void(const std::string&)>& put) {
  MakeTextInRounds(count, roundItems, threads, make, put);
}

}  // namespace kerno
