#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "name_counter.h"

namespace kerno {

// Adds names to their counters a few lookups after they are asked for. A lookup in a large
// table costs two cache misses (the slot's tags, then the entry that holds the name), and
// taken one at a time they follow one another; queued, each name's tags are fetched as it
// enters, its entry halfway through, and the count is added as it leaves, by then from the
// cache.
// The queued names view the caller's buffer, and the queue keeps records of the counters:
// Flush() before that buffer changes, and before a counter with names queued is cleared or
// goes.
class CountQueue {
 public:
  void Add(NameCounter& counter, std::string_view name) {
    Add(counter, name, NameCounter::Hash(name), 1);
  }
  // Adds n for a name whose NameCounter::Hash() is known.
  void Add(NameCounter& counter, std::string_view name, std::uint64_t hash, std::uint64_t n) {
    counter.PrefetchSlot(hash);
    if (queued_ >= kDepth / 2) {
      Entry& half = ring_[(queued_ - kDepth / 2) & kMask];
      half.record = half.counter->PrefetchName(half.hash);
    }
    Entry& slot = ring_[queued_ & kMask];
    if (queued_ >= kDepth) slot.counter->AddAt(slot.record, slot.name, slot.hash, slot.n);
    slot = Entry{&counter, name, hash, n, nullptr};
    ++queued_;
  }

  // Adds every queued name.
  void Flush() {
    for (std::size_t i = queued_ > kDepth ? queued_ - kDepth : 0; i < queued_; ++i) {
      const Entry& e = ring_[i & kMask];
      e.counter->AddAt(e.record, e.name, e.hash, e.n);
    }
    queued_ = 0;
  }

 private:
  static constexpr std::size_t kDepth = 16;
  static constexpr std::size_t kMask = kDepth - 1;
  struct Entry {
    NameCounter* counter;
    std::string_view name;
    std::uint64_t hash;
    std::uint64_t n;
    char* record;  // where PrefetchName() found the name's tag, once it was asked
  };
  Entry ring_[kDepth];
  std::size_t queued_ = 0;  // names queued since the last Flush(), added or not
};

}  // namespace kerno
