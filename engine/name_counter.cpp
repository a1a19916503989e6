#include "name_counter.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace kerno {

namespace {

// Chunks start small, since most counters (one per worker and tally) hold few names, and
// double up to a size at which one more chunk is a small part of the whole.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;
constexpr std::size_t kFirstTable = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

NameCounter::Slot* NameCounter::AllocateSlots(std::size_t count) {
  const std::size_t bytes = count * sizeof(Slot);
  if (bytes < kHugePage) {
    void* p = std::calloc(count, sizeof(Slot));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<Slot*>(p);
  }
  // A large table is looked up at random: on huge pages each lookup costs a cache miss
  // alone, rather than a translation miss as well. The sizes are powers of two, so whole
  // huge pages.
  void* p = std::aligned_alloc(kHugePage, bytes);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);
  std::memset(p, 0, bytes);
  return static_cast<Slot*>(p);
}

void NameCounter::FreeSlots(Slot* slots) {
  if (slots != kNoSlots) std::free(slots);
}

NameCounter::Slot NameCounter::kNoSlots[1] = {};

NameCounter::NameCounter() noexcept = default;

NameCounter::~NameCounter() {
  FreeSlots(slots_);
}

NameCounter::NameCounter(NameCounter&& other) noexcept
    : slots_(std::exchange(other.slots_, kNoSlots)),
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
  FreeSlots(slots_);
  slots_ = std::exchange(other.slots_, kNoSlots);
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
  // Both tables and both arenas are far larger than the caches, and each name costs a miss
  // in each of them: the other's name bytes are asked for 2 * kAhead slots before they are
  // read, and the slot that a name will land in as soon as its hash is known, kAhead names
  // before it is added.
  constexpr std::size_t kAhead = 8;
  struct Pending {
    std::string_view name;
    std::uint64_t count;
    std::uint64_t hash;
  };
  Pending ring[kAhead];
  std::size_t pending = 0;
  const std::size_t slots = other.SlotCount();
  for (std::size_t j = 0; j < slots; ++j) {
    if (j + 2 * kAhead < slots && other.slots_[j + 2 * kAhead].place != 0)
      __builtin_prefetch(other.PlaceBytes(other.slots_[j + 2 * kAhead].place));
    const Slot& s = other.slots_[j];
    if (s.place == 0) continue;
    const std::string_view name = other.NameAt(s.place);
    const std::uint64_t hash = Hash(name);
    __builtin_prefetch(&slots_[hash & mask_]);
    Pending& next = ring[pending++ % kAhead];
    if (pending > kAhead) AddHashed(next.name, next.hash, next.count);
    next = Pending{name, s.count, hash};
  }
  for (std::size_t i = pending > kAhead ? pending - kAhead : 0; i < pending; ++i)
    AddHashed(ring[i % kAhead].name, ring[i % kAhead].hash, ring[i % kAhead].count);
}

void NameCounter::Merge(NameCounter&& other) {
  if (this == &other) return Merge(static_cast<const NameCounter&>(other));
  if (other.used_ > used_) std::swap(*this, other);
  Merge(static_cast<const NameCounter&>(other));
  other = NameCounter();
}

void NameCounter::Clear() {
  if (slots_ != kNoSlots) std::memset(slots_, 0, SlotCount() * sizeof(Slot));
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

std::size_t NameCounter::LongSize(const char*& p, std::size_t first) {
  std::size_t size = first & 0x7F;
  for (int shift = 7;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    size |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return size;
  }
}

void NameCounter::Insert(std::size_t i, std::string_view name, std::uint64_t hash,
                         std::uint64_t n) {
  if ((used_ + 1) * 4 > SlotCount() * 3) {
    Reserve(used_ + 1);
    for (i = hash & mask_; slots_[i].place != 0; i = (i + 1) & mask_) {
    }
  }
  slots_[i].place = Store(name) | (Tag(hash) << kTagShift);
  slots_[i].count = n;
  ++used_;
}

void NameCounter::Reserve(std::size_t names) {
  if (names == 0) return;
  const std::size_t oldCount = slots_ == kNoSlots ? 0 : SlotCount();
  std::size_t newCount = std::max(oldCount, kFirstTable);
  while (names * 4 > newCount * 3) newCount *= 2;
  if (newCount == oldCount) return;
  // The slots keep only the top bits of each hash, so the names are hashed again; their
  // bytes lie scattered over the arena and are asked for some slots ahead.
  Slot* fresh = AllocateSlots(newCount);
  const std::size_t mask = newCount - 1;
  constexpr std::size_t kAhead = 16;
  for (std::size_t j = 0; j < oldCount; ++j) {
    if (j + kAhead < oldCount && slots_[j + kAhead].place != 0)
      __builtin_prefetch(PlaceBytes(slots_[j + kAhead].place));
    const Slot& s = slots_[j];
    if (s.place == 0) continue;
    std::size_t i = Hash(NameAt(s.place)) & mask;
    while (fresh[i].place != 0) i = (i + 1) & mask;
    fresh[i] = s;
  }
  FreeSlots(slots_);
  slots_ = fresh;
  mask_ = mask;
}

std::uint64_t NameCounter::Store(std::string_view name) {
  unsigned char size[10];
  std::size_t sizeBytes = 0;
  for (std::size_t rest = name.size();; rest >>= 7) {
    size[sizeBytes++] = static_cast<unsigned char>((rest & 0x7F) | (rest >= 0x80 ? 0x80 : 0));
    if (rest < 0x80) break;
  }
  const std::size_t need = sizeBytes + name.size();

  std::size_t chunk;
  std::size_t offset;
  if (sharedChunk_ != 0 && need <= chunkSize_ - chunkUsed_) {
    chunk = sharedChunk_ - 1;
    offset = chunkUsed_;
    chunkUsed_ += need;
  } else if (need > kLargestChunk / 4) {
    // A very long name gets a chunk of its own and leaves the shared one in use.
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(need));
    chunk = chunks_.size() - 1;
    offset = 0;
  } else {
    chunkSize_ = std::max(std::clamp(chunkSize_ * 2, kFirstChunk, kLargestChunk), need);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunkSize_));
    sharedChunk_ = chunks_.size();
    chunk = chunks_.size() - 1;
    offset = 0;
    chunkUsed_ = need;
  }
  char* place = chunks_[chunk].get() + offset;
  std::memcpy(place, size, sizeBytes);
  std::memcpy(place + sizeBytes, name.data(), name.size());
  return (static_cast<std::uint64_t>(chunk + 1) << kOffsetBits) | offset;
}

}  // namespace kerno
