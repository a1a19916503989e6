#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/count/name_counter.h"

namespace kerno {

// Adds names to a counter a few lookups after they are asked for. A lookup in a large table
// costs two cache misses (the slot's tags, then the entry that holds the name), and taken one
// at a time they follow one another; queued, each name's tags are fetched as it enters, its
// entry halfway through, and the count is added as it leaves, by then from the cache.
// The queued names view the caller's buffer, and the queue keeps records of the counter:
// Flush() before that buffer changes, and before the counter is cleared or goes.
class CountQueue {
 public:
  explicit CountQueue(NameCounter& counter) : counter_(counter) {}
  CountQueue(const CountQueue&) = delete;
  CountQueue& operator=(const CountQueue&) = delete;

  void Add(std::string_view name) { Add(name, NameCounter::Hash(name), 1); }
  // Adds n for a name whose NameCounter::Hash() is known.
  void Add(std::string_view name, std::uint64_t hash, std::uint64_t n) {
    // An entry keeps the name's size and the count in 32 bits each, so that it takes half a
    // cache line: larger ones, which no log of realistic size has, are added at once.
    if (n > UINT32_MAX || name.size() > UINT32_MAX) return counter_.AddHashed(name, hash, n);
    counter_.PrefetchSlot(hash);
    if (queued_ >= kDepth / 2) {
      Entry& half = ring_[(queued_ - kDepth / 2) & kMask];
      half.record = counter_.PrefetchName(half.hash);
    }
    Entry& slot = ring_[queued_ & kMask];
    if (queued_ >= kDepth) AddEntry(slot);
    slot = Entry{name.data(), static_cast<std::uint32_t>(name.size()),
                 static_cast<std::uint32_t>(n), hash, nullptr};
    ++queued_;
  }

  // Adds every queued name.
  void Flush() {
    for (std::size_t i = queued_ > kDepth ? queued_ - kDepth : 0; i < queued_; ++i)
      AddEntry(ring_[i & kMask]);
    queued_ = 0;
  }

 private:
  static constexpr std::size_t kDepth = 16;
  static constexpr std::size_t kMask = kDepth - 1;
  struct Entry {
    const char* name;
    std::uint32_t size;
    std::uint32_t n;
    std::uint64_t hash;
    char* record;  // where PrefetchName() found the name's tag, once it was asked
  };
  void AddEntry(const Entry& e) {
    counter_.AddAt(e.record, std::string_view(e.name, e.size), e.hash, e.n);
  }

  NameCounter& counter_;
  Entry ring_[kDepth];
  std::size_t queued_ = 0;  // names queued since the last Flush(), added or not
};

}  // namespace kerno
