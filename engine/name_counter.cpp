#include "name_counter.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "count_queue.h"

namespace kerno {

namespace {

// Chunks start small, since most counters (one per worker and tally) hold few long names,
// and double up to a size at which one more chunk is a small part of the whole.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;
constexpr std::size_t kFirstTable = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// At most 7 names in 8 slots: the probes run over the tags, eight to a word and sixty-four
// to a cache line, so a full table costs little time and an emptier one much memory.
bool Fits(std::size_t names, std::size_t slots) {
  return names * 8 <= slots * 7;
}

}  // namespace

std::uint8_t NameCounter::kNoTags[1] = {};

void NameCounter::Allocate(std::size_t count) {
  const std::size_t entryBytes = count * sizeof(Entry);
  const std::size_t bytes = entryBytes + count;
  void* p;
  if (bytes < kHugePage) {
    p = std::aligned_alloc(alignof(Entry), (bytes + alignof(Entry) - 1) & ~(alignof(Entry) - 1));
    if (p == nullptr) throw std::bad_alloc();
  } else {
    // A large table is looked up at random: on huge pages each lookup costs a cache miss
    // alone, rather than a translation miss as well.
    const std::size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    p = std::aligned_alloc(kHugePage, whole);
    if (p == nullptr) throw std::bad_alloc();
    madvise(p, whole, MADV_HUGEPAGE);
  }
  table_ = p;
  entries_ = static_cast<Entry*>(p);
  tags_ = static_cast<std::uint8_t*>(p) + entryBytes;
  std::memset(tags_, 0, count);  // the entries are written as the names come
  mask_ = count - 1;
}

void NameCounter::FreeTable() {
  std::free(table_);
  table_ = nullptr;
  entries_ = nullptr;
  tags_ = kNoTags;
  mask_ = 0;
}

NameCounter::NameCounter() noexcept = default;

NameCounter::~NameCounter() {
  std::free(table_);
}

NameCounter::NameCounter(NameCounter&& other) noexcept
    : tags_(std::exchange(other.tags_, kNoTags)),
      entries_(std::exchange(other.entries_, nullptr)),
      table_(std::exchange(other.table_, nullptr)),
      mask_(std::exchange(other.mask_, 0)),
      used_(std::exchange(other.used_, 0)),
      chunks_(std::move(other.chunks_)),
      chunkUsed_(std::exchange(other.chunkUsed_, 0)),
      chunkSize_(std::exchange(other.chunkSize_, 0)),
      sharedChunk_(std::exchange(other.sharedChunk_, 0)) {
  other.chunks_.clear();
}

NameCounter& NameCounter::operator=(NameCounter&& other) noexcept {
  if (this == &other) return *this;
  std::free(table_);
  tags_ = std::exchange(other.tags_, kNoTags);
  entries_ = std::exchange(other.entries_, nullptr);
  table_ = std::exchange(other.table_, nullptr);
  mask_ = std::exchange(other.mask_, 0);
  used_ = std::exchange(other.used_, 0);
  chunks_ = std::move(other.chunks_);
  other.chunks_.clear();
  chunkUsed_ = std::exchange(other.chunkUsed_, 0);
  chunkSize_ = std::exchange(other.chunkSize_, 0);
  sharedChunk_ = std::exchange(other.sharedChunk_, 0);
  return *this;
}

void NameCounter::Merge(const NameCounter& other) {
  // Room for both at once rather than doubling step by step: exact for counters of
  // different names (the shards of one count), at most one doubling too many otherwise.
  Reserve(used_ + other.used_);
  // The other's entries are read in order; this table is looked up at random, through the
  // queue that fetches ahead. Its views of the other's names stay valid throughout.
  CountQueue queue;
  other.ForEach([&](std::string_view name, std::uint64_t count) {
    queue.Add(*this, name, Hash(name), count);
  });
  queue.Flush();
}

void NameCounter::Merge(NameCounter&& other) {
  if (this == &other) return Merge(static_cast<const NameCounter&>(other));
  if (other.used_ > used_) std::swap(*this, other);
  Merge(static_cast<const NameCounter&>(other));
  other = NameCounter();
}

void NameCounter::Clear() {
  if (table_ != nullptr) std::memset(tags_, 0, SlotCount());
  used_ = 0;
  if (sharedChunk_ == 0) {
    chunks_.clear();
  } else {
    // The last shared chunk is the largest: it becomes the first and only one.
    std::swap(chunks_[0], chunks_[sharedChunk_ - 1]);
    chunks_.resize(1);
    sharedChunk_ = 1;
  }
  chunkUsed_ = 0;
}

void NameCounter::Fill(Entry& e, std::string_view name, std::uint64_t n) {
  e.count = n;
  e.size = name.size();
  if (name.size() <= kInline) {
    std::memcpy(e.bytes, name.data(), name.size());
  } else {
    const char* stored = Store(name);
    std::memcpy(e.bytes, name.data(), kPrefix);
    std::memcpy(e.bytes + kPrefix, &stored, sizeof stored);
  }
}

void NameCounter::Insert(std::size_t i, std::string_view name, std::uint64_t hash,
                         std::uint64_t n) {
  if (!Fits(used_ + 1, SlotCount())) {
    Reserve(used_ + 1);
    for (i = hash & mask_; tags_[i] != 0; i = (i + 1) & mask_) {
    }
  }
  tags_[i] = TagOf(hash);
  Fill(entries_[i], name, n);
  ++used_;
}

void NameCounter::Reserve(std::size_t names) {
  if (names == 0) return;
  const std::size_t oldCount = table_ == nullptr ? 0 : SlotCount();
  std::size_t newCount = std::max(oldCount, kFirstTable);
  while (!Fits(names, newCount)) newCount *= 2;
  if (newCount == oldCount) return;
  // The tags keep only a few bits of each hash, so the names are hashed again; they stand
  // in the entries, read in order. Each entry lands at random in the new table: the slot
  // for an entry is asked for some entries before it is written.
  const std::uint8_t* oldTags = tags_;
  const Entry* oldEntries = entries_;
  void* oldTable = table_;
  Allocate(newCount);
  constexpr std::size_t kAhead = 8;
  std::size_t ring[kAhead];
  std::uint64_t hashes[kAhead];
  std::size_t held = 0;
  const auto place = [&](std::size_t j, std::uint64_t hash) {
    std::size_t i = hash & mask_;
    while (tags_[i] != 0) i = (i + 1) & mask_;
    tags_[i] = TagOf(hash);
    entries_[i] = oldEntries[j];
  };
  for (std::size_t j = 0; j < oldCount; ++j) {
    if (oldTags[j] == 0) continue;
    const std::uint64_t hash = Hash(NameOf(oldEntries[j]));
    Fetch(&entries_[hash & mask_]);
    Fetch(&tags_[hash & mask_]);
    const std::size_t k = held++ % kAhead;
    if (held > kAhead) place(ring[k], hashes[k]);
    ring[k] = j;
    hashes[k] = hash;
  }
  for (std::size_t h = held > kAhead ? held - kAhead : 0; h < held; ++h)
    place(ring[h % kAhead], hashes[h % kAhead]);
  std::free(oldTable);
}

const char* NameCounter::Store(std::string_view name) {
  const std::size_t need = name.size();
  char* place;
  if (sharedChunk_ != 0 && need <= chunkSize_ - chunkUsed_) {
    place = chunks_[sharedChunk_ - 1].get() + chunkUsed_;
    chunkUsed_ += need;
  } else if (need > kLargestChunk / 4) {
    // A very long name gets a chunk of its own and leaves the shared one in use.
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(need));
    place = chunks_.back().get();
  } else {
    chunkSize_ = std::max(std::clamp(chunkSize_ * 2, kFirstChunk, kLargestChunk), need);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunkSize_));
    sharedChunk_ = chunks_.size();
    place = chunks_.back().get();
    chunkUsed_ = need;
  }
  std::memcpy(place, name.data(), name.size());
  return place;
}

}  // namespace kerno
