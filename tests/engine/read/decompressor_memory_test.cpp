// The decompressors' budget: what fits goes ahead, what does not waits its turn, what needs more
// than the whole budget goes ahead alone, holders that all wait let the first of them go, and a
// wait given up fails the allocation. A broken rule would hang a test (ctest's limit ends it)
// or let an allocation through early; no test waits on time to pass.

#include "engine/read/decompressor_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kerno {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Waits until `count` large allocations wait for room.
void AwaitWaiting(const DecompressorBudget& budget, std::size_t count) {
  while (budget.waiting() != count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(DecompressorMemory, WhatFitsGoesAheadAndWhatNeedsMoreThanTheBudgetGoesAlone) {
  DecompressorBudget budget(10 * kMiB);
  DecompressorMemory a({}, budget), b({}, budget);
  void* const first = a.Allocate(4 * kMiB);
  void* const second = b.Allocate(4 * kMiB);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(budget.held(), 8 * kMiB);
  // Small allocations, the libraries' state, never wait, even past the budget.
  void* const small = b.Allocate(kMiB - 1);
  ASSERT_NE(small, nullptr);
  a.Free(first);
  b.Free(second);
  b.Free(small);
  EXPECT_EQ(budget.held(), 0u);
  // Nothing else held: more than the whole budget at once, as the format's own tool would.
  void* const whole = a.Allocate(12 * kMiB);
  ASSERT_NE(whole, nullptr);
  a.Free(whole);
}

TEST(DecompressorMemory, WhatDoesNotFitWaitsUntilTheMemoryIsGivenBack) {
  DecompressorBudget budget(10 * kMiB);
  DecompressorMemory a({}, budget), b({}, budget);
  void* const held = a.Allocate(6 * kMiB);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    void* const bytes = b.Allocate(6 * kMiB);
    got = bytes != nullptr;
    b.Free(bytes);
  });
  AwaitWaiting(budget, 1);
  EXPECT_FALSE(got) << "an allocation went past the budget while another held its memory";
  a.Free(held);
  waiter.join();
  EXPECT_TRUE(got);
}

// Two that each hold memory and each ask for more than is left would wait for each other for
// ever: once every holder waits, the first in line goes ahead.
TEST(DecompressorMemory, HoldersThatAllWaitLetTheFirstGo) {
  DecompressorBudget budget(10 * kMiB);
  DecompressorMemory a({}, budget), b({}, budget);
  void* const heldByA = a.Allocate(6 * kMiB);
  void* const heldByB = b.Allocate(2 * kMiB);
  void* moreForA = nullptr;
  void* moreForB = nullptr;
  std::thread first([&] { moreForA = a.Allocate(6 * kMiB); });
  std::thread second([&] {
    AwaitWaiting(budget, 1);  // behind A
    moreForB = b.Allocate(6 * kMiB);
  });
  first.join();  // A went ahead once B waited too
  ASSERT_NE(moreForA, nullptr);
  a.Free(moreForA);
  a.Free(heldByA);
  second.join();  // B once A gave its memory back
  ASSERT_NE(moreForB, nullptr);
  b.Free(moreForB);
  b.Free(heldByB);
}

TEST(DecompressorMemory, AWaitGivenUpFailsTheAllocationAndRethrows) {
  DecompressorBudget budget(10 * kMiB);
  std::atomic<bool> stop{false};
  DecompressorMemory a({}, budget);
  DecompressorMemory b(
      [&] {
        if (stop) throw std::runtime_error("stopped");
      },
      budget);
  void* const held = a.Allocate(8 * kMiB);
  void* waited = &waited;
  std::thread waiter([&] { waited = b.Allocate(8 * kMiB); });
  AwaitWaiting(budget, 1);
  stop = true;
  waiter.join();
  EXPECT_EQ(waited, nullptr);
  EXPECT_THROW(b.RethrowInterruption(), std::runtime_error);
  EXPECT_NO_THROW(b.RethrowInterruption()) << "rethrown once only";
  a.Free(held);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace kerno
