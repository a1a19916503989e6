#include "worker_threads.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno {

void RunOnThreads(unsigned workers, std::atomic<bool>& stop,
                  const std::function<void(unsigned worker)>& work) {
  std::exception_ptr failure;
  std::mutex failureLock;
  auto guarded = [&](unsigned worker) {
    try {
      work(worker);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(guarded, w);
  guarded(0);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kerno
