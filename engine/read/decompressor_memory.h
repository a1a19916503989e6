#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace kerno {

class DecompressorMemory;

// The memory that decompressors may hold together, and what they hold and wait for.
class DecompressorBudget {
 public:
  explicit DecompressorBudget(std::uint64_t bytes) : bytes_(bytes) {}
  // The budget of every decompressor of the process: a quarter of the memory the process may
  // take, that is of the least of the machine's physical memory, its control group's memory
  // limit and its address-space limit (ulimit -v); at least 64 MiB.
  static DecompressorBudget& OfProcess();

  std::uint64_t bytes() const { return bytes_; }
  // What the decompressors hold now, and how many of their large allocations wait.
  std::uint64_t held() const;
  std::size_t waiting() const;

 private:
  friend class DecompressorMemory;

  const std::uint64_t bytes_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t held_ = 0;
  std::uint64_t heldByWaiting_ = 0;              // by the decompressors that wait for more
  std::deque<const DecompressorMemory*> queue_;  // the large allocations waiting, in order
};

// One decompressor's memory, which the C libraries allocate through their allocator hooks,
// counted with that of every other decompressor of the budget (the process's, by default).
// An allocation of a MiB or more (a window, a dictionary, a block's tables) waits, in the order
// asked, until it fits within the budget beside what the others hold; or until no other
// decompressor holds any, so that one that needs more than the budget decodes alone, as the
// format's own tool would; or until every decompressor that holds memory is waiting as well,
// which no release would end. Smaller allocations never wait. A wait calls `interrupted` every
// 20 ms, which may throw to give up: the allocation then fails, and RethrowInterruption()
// throws that once the library has returned.
class DecompressorMemory {
 public:
  explicit DecompressorMemory(std::function<void()> interrupted,
                              DecompressorBudget& budget = DecompressorBudget::OfProcess());
  ~DecompressorMemory();
  DecompressorMemory(const DecompressorMemory&) = delete;
  DecompressorMemory& operator=(const DecompressorMemory&) = delete;

  // `size` bytes, aligned as malloc aligns them; null when the system has none to give or the
  // wait was given up.
  void* Allocate(std::size_t size);
  void Free(void* bytes);

  // Called once a library has said that memory ran out: throws what gave up a wait, if
  // anything did; otherwise the memory did run out.
  void RethrowInterruption();

  // The hooks of liblzma's lzma_allocator, libbz2's bz_stream and libzstd's ZSTD_customMem,
  // each with this object as its opaque pointer.
  static void* LzmaAllocate(void* memory, std::size_t members, std::size_t size);
  static void* Bzip2Allocate(void* memory, int members, int size);
  static void* ZstdAllocate(void* memory, std::size_t size);
  static void Release(void* memory, void* bytes);

 private:
  // Waits until an allocation of `size` may go ahead; false when the wait was given up. Called
  // and returns with the budget's lock held.
  template <class Lock>
  bool WaitForRoom(Lock& hold, std::size_t size);

  DecompressorBudget& budget_;
  std::function<void()> interrupted_;
  std::exception_ptr interruption_;
  std::uint64_t held_ = 0;  // guarded by the budget's lock
  bool waiting_ = false;
};

}  // namespace kerno
