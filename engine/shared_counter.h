#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "name_counter.h"

namespace kerno {

// The counts that all worker threads of a run gather for one kind of name. A worker counts
// into a small NameCounter of its own (fast: it stays in the cache) and hands its counts over
// here whenever it holds many names. The names are spread over shards by hash, each with its
// own lock, so workers hand over at the same time without waiting for one another, and memory
// holds each name about once rather than once per thread.
class SharedCounter {
 public:
  // `workers` tells how many local counters there are, to bound their sum.
  explicit SharedCounter(unsigned workers);

  // Hands local's counts over once it holds more names than a worker should keep.
  void MaybeAbsorb(NameCounter& local) {
    if (local.size() >= localLimit_) Absorb(local);
  }
  // Hands all of local's counts over and empties it, keeping its memory for the next names.
  void Absorb(NameCounter& local);
  // The same for every counter of `locals` at once, one thread each, releasing their memory:
  // the last hand-over, before Shards().
  void AbsorbAll(const std::vector<NameCounter*>& locals);

  // The counts, in the shards as they are, each name in one of them only. Call it once the
  // workers are done.
  std::vector<const NameCounter*> Shards() const;

 private:
  struct Shard {
    std::mutex lock;
    NameCounter names;
  };
  std::size_t localLimit_;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kerno
