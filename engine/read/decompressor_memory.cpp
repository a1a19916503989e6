/*
 * Counts the memory that C decompression libraries take through their allocator hooks against a
 * shared budget, and makes large requests queue for room. A hook passes its opaque pointer to
 * Allocate, which may wait in WaitForRoom before it calls malloc; Release leads to Free, which
 * takes the bytes off the counts and wakes the waiters. The budget's lock guards the counts and
 * the queue, but is let go while the interruption callback runs. An exception from that callback
 * is stored until RethrowInterruption is called.
 */
#include "engine/read/decompressor_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

#include "base/contract.h"

namespace kerno {

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// An allocation this large may wait for room; the libraries' smaller ones are their state,
// a few KiB each.
constexpr std::size_t kWaitsFrom = std::size_t{1} << 20;
// Each allocation begins with its size, in room that keeps malloc's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// The control group's memory limit, or kNoLimit.
std::uint64_t GroupMemoryLimit() {
  std::ifstream v2("/sys/fs/cgroup/memory.max");  // "max" or bytes
  std::string limit;
  if (!(v2 >> limit)) {
    std::ifstream v1("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    if (!(v1 >> limit)) return kNoLimit;
  }
  // A limit that is not a plain number, such as "max", counts as no limit. A number too large for
  // strtoull comes back as its maximum, which is kNoLimit too.
  if (limit.empty() || limit.find_first_not_of("0123456789") != std::string::npos) return kNoLimit;
  return std::strtoull(limit.c_str(), nullptr, 10);
}

}  // namespace

DecompressorBudget& DecompressorBudget::OfProcess() {
  static DecompressorBudget budget([] {
    std::uint64_t memory = GroupMemoryLimit();
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
      memory = std::min(memory,
                        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
    // With 16 GiB the budget is 4 GiB; with 128 MiB the quarter would be 32 MiB, so the floor of
    // 64 MiB applies.
    return std::max<std::uint64_t>(memory / 4, std::uint64_t{64} << 20);
  }());
  return budget;
}

std::uint64_t DecompressorBudget::held() const {
  std::lock_guard<std::mutex> hold(lock_);
  return held_;
}

std::size_t DecompressorBudget::waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

DecompressorMemory::DecompressorMemory(std::function<void()> interrupted,
                                       DecompressorBudget& budget)
    : budget_(budget), interrupted_(std::move(interrupted)) {}

DecompressorMemory::~DecompressorMemory() {
  // The libraries give back everything they took when they end.
  KERNO_ASSERT(held_ == 0);
}

template <class Lock>
bool DecompressorMemory::WaitForRoom(Lock& hold, std::size_t size) {
  DecompressorBudget& budget = budget_;
  budget.queue_.push_back(this);
  waiting_ = true;
  // While this object waits, heldByWaiting_ includes all it holds; leave() takes the same share
  // out again.
  budget.heldByWaiting_ += held_;
  // Another waiter may go ahead now that this one holds still too.
  budget.changed_.notify_all();
  const auto leave = [&] {
    budget.queue_.erase(std::find(budget.queue_.begin(), budget.queue_.end(), this));
    waiting_ = false;
    budget.heldByWaiting_ -= held_;
    budget.changed_.notify_all();
  };
  for (;;) {
    const bool first = budget.queue_.front() == this;
    // With a budget of 64 MiB and 60 MiB held, a request for 8 MiB does not fit until the others
    // are down to 56 MiB.
    const bool fits = budget.held_ + size <= budget.bytes_;
    const bool alone = budget.held_ == held_;
    // If two decompressors hold 30 MiB each and both wait, neither can release anything, so the
    // first in the queue goes ahead even past the budget.
    const bool allWait = budget.held_ == budget.heldByWaiting_;
    if (first && (fits || alone || allWait)) break;
    budget.changed_.wait_for(hold, std::chrono::milliseconds(20));
    if (!interrupted_) continue;
    // The callback runs unlocked so that other decompressors can allocate and free meanwhile; the
    // conditions are worked out afresh after relocking.
    hold.unlock();
    try {
      interrupted_();
    } catch (...) {
      // The exception must not unwind through the C library's frames, so it is kept here and the
      // library sees a failed allocation.
      interruption_ = std::current_exception();
      hold.lock();
      leave();
      return false;
    }
    hold.lock();
  }
  leave();
  return true;
}

void* DecompressorMemory::Allocate(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - kHeader) return nullptr;
  DecompressorBudget& budget = budget_;
  {
    std::unique_lock<std::mutex> hold(budget.lock_);
    if (size >= kWaitsFrom && !WaitForRoom(hold, size)) return nullptr;
    // Counted under the same hold of the lock that admitted the request, so no other thread can
    // claim the room before malloc runs.
    budget.held_ += size;
    held_ += size;
  }
  void* const block = std::malloc(size + kHeader);
  if (block == nullptr) {
    std::lock_guard<std::mutex> hold(budget.lock_);
    budget.held_ -= size;
    held_ -= size;
    budget.changed_.notify_all();
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return static_cast<char*>(block) + kHeader;
}

void DecompressorMemory::Free(void* bytes) {
  if (bytes == nullptr) return;
  char* const block = static_cast<char*>(bytes) - kHeader;
  std::size_t size;
  // The size stored in front of the block tells how much to take off the counts, since the hooks
  // pass only a pointer.
  std::memcpy(&size, block, sizeof size);
  std::free(block);
  DecompressorBudget& budget = budget_;
  std::lock_guard<std::mutex> hold(budget.lock_);
  budget.held_ -= size;
  held_ -= size;
  // Keeps heldByWaiting_ in step with held_ when memory is freed during a wait; otherwise leave()
  // would subtract the wrong amount.
  if (waiting_) budget.heldByWaiting_ -= size;
  if (!budget.queue_.empty()) budget.changed_.notify_all();
}

void DecompressorMemory::RethrowInterruption() {
  // The exchange clears the stored exception, so it is thrown once and a later call does nothing.
  if (interruption_) std::rethrow_exception(std::exchange(interruption_, nullptr));
}

void* DecompressorMemory::LzmaAllocate(void* memory, std::size_t members, std::size_t size) {
  // Refuses a product that would overflow, which would otherwise yield a block smaller than asked;
  // the test for zero avoids dividing by it.
  if (size != 0 && members > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  return static_cast<DecompressorMemory*>(memory)->Allocate(members * size);
}

void* DecompressorMemory::Bzip2Allocate(void* memory, int members, int size) {
  if (members < 0 || size < 0) return nullptr;
  return static_cast<DecompressorMemory*>(memory)->Allocate(static_cast<std::size_t>(members) *
                                                            static_cast<std::size_t>(size));
}

void* DecompressorMemory::ZstdAllocate(void* memory, std::size_t size) {
  return static_cast<DecompressorMemory*>(memory)->Allocate(size);
}

void DecompressorMemory::Release(void* memory, void* bytes) {
  static_cast<DecompressorMemory*>(memory)->Free(bytes);
}

}  // namespace kerno
