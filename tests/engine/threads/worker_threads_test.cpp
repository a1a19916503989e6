#include "engine/threads/worker_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kerno {
namespace {

TEST(WorkerThreadsTest, EveryWorkerRunsOnceAndTheFirstFailureComesBackAfterAllStopped) {
  for (const unsigned workers : {1u, 2u, 7u}) {
    std::vector<std::atomic<int>> runs(workers);
    std::atomic<bool> stop{false};
    RunOnThreads(workers, stop, [&](unsigned w) { ++runs[w]; });
    for (unsigned w = 0; w < workers; ++w) EXPECT_EQ(runs[w], 1) << w << " of " << workers;
    EXPECT_FALSE(stop);
  }

  // Worker 2 fails; the others see `stop` and give up, and all have ended when the failure
  // reaches the caller.
  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  EXPECT_THROW(RunOnThreads(4, stop,
                            [&](unsigned w) {
                              if (w == 2) {
                                ++ended;
                                throw std::runtime_error("worker 2");
                              }
                              while (!stop) std::this_thread::yield();
                              ++ended;
                            }),
               std::runtime_error);
  EXPECT_TRUE(stop);
  EXPECT_EQ(ended, 4);
}

TEST(WorkerThreadsTest, SharesCoverTheItemsOnceAndRoundsKeepTheirOrder) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> seen(count + 10);
      OnThreadShares(10, count, threads, [&](unsigned, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) ++seen[i];
      });
      for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i >= 10 ? 1 : 0) << i << ", " << threads << " threads";
    }
  }

  std::string text;
  MakeTextInRounds(
      26, 4, 3,
      [](std::size_t first, std::size_t last, std::string& out) {
        for (std::size_t i = first; i < last; ++i) out += static_cast<char>('a' + i);
      },
      [&](const std::string& part) { text += part; });
  EXPECT_EQ(text, "abcdefghijklmnopqrstuvwxyz");
}

// A run started under taskset (or in a container limited to some processors) has as many
// workers as it may use processors, not as the machine has.
TEST(WorkerCountTest, EveryCoreMeansThoseTheProcessMayUse) {
  EXPECT_EQ(WorkerCount(3), 3u);
  std::thread pinned([] {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(WorkerCount(0), 1u);
    EXPECT_EQ(WorkerCount(4), 4u);
  });
  pinned.join();
}

// A request for more threads than help gets no more than help: the memory stays bounded.
TEST(WorkerCountTest, NoMoreThanTheMostThatHelp) {
  EXPECT_EQ(WorkerCount(kMostWorkers), kMostWorkers);
  EXPECT_EQ(WorkerCount(kMostWorkers + 1), kMostWorkers);
  EXPECT_EQ(WorkerCount(1000000), kMostWorkers);
  EXPECT_LE(WorkerCount(0), kMostWorkers);
}

TEST(WorkerThreadsTest, ThreadsAreUsefulForManyNamesOnly) {
  EXPECT_EQ(UsefulThreads(0, 8), 1u);
  EXPECT_EQ(UsefulThreads(100, 8), 1u) << "a few names are not worth a thread";
  EXPECT_EQ(UsefulThreads(10'000'000, 8), 8u);
  EXPECT_EQ(UsefulThreads(10'000'000, 0), 1u);
}

}  // namespace
}  // namespace kerno
