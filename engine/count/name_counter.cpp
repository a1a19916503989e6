#include "engine/count/name_counter.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace kerno {

namespace {

// Chunks start small, since most counters (one per worker and list) hold few names, and
// double up to a size at which one more chunk is a small part of the whole.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = std::size_t{2} << 20;
constexpr std::size_t kFirstTable = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLine = 64;

// At most 3 names in 4 slots: fuller tables save a little memory but make the probes longer
// and the lookups slower (bench/README.md).
bool Fits(std::size_t names, std::size_t slots) {
  return names * 4 <= slots * 3;
}

// Memory for a table or a chunk of records, on a cache line. Both are read at random: a large
// one goes on huge pages, so that a lookup costs a cache miss alone rather than a page walk
// as well (a fetch ahead that misses the translation holds up the instructions after it).
// Only whole huge pages are asked for: the kernel backs a huge page as a whole as soon as one
// byte of it is touched, so a part-filled one would count in full against the memory.
void* AllocateLookedUp(std::size_t bytes, bool huge) {
  if (!huge || bytes % kHugePage != 0) {
    void* p = std::aligned_alloc(kLine, (bytes + kLine - 1) & ~(kLine - 1));
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void* p = std::aligned_alloc(kHugePage, bytes);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

// The chunks up to the first few of the largest size stay on small pages, of which only the
// touched ones take memory: a run has a counter for each worker and kind of name, and the
// last chunk of each is partly filled. The names of a counter that fills more than these
// need the huge pages, and the chunk's unfilled part is then small beside them.
constexpr std::size_t kSmallPageChunks = 12;  // about 8 MiB of records

char* AllocateChunk(std::size_t bytes, std::size_t chunksBefore) {
  return static_cast<char*>(AllocateLookedUp(bytes, chunksBefore >= kSmallPageChunks));
}

}  // namespace

std::uint64_t* NameCounter::AllocateSlots(std::size_t count) {
  const std::size_t bytes = count * sizeof(std::uint64_t);
  void* p = AllocateLookedUp(bytes, true);
  std::memset(p, 0, bytes);
  return static_cast<std::uint64_t*>(p);
}

void NameCounter::FreeSlots(std::uint64_t* slots) {
  if (slots != kNoSlots) std::free(slots);
}

std::uint64_t NameCounter::kNoSlots[1] = {};

NameCounter::NameCounter() noexcept = default;

NameCounter::~NameCounter() {
  FreeSlots(slots_);
}

NameCounter::NameCounter(NameCounter&& other) noexcept
    : slots_(std::exchange(other.slots_, kNoSlots)),
      mask_(std::exchange(other.mask_, 0)),
      used_(std::exchange(other.used_, 0)),
      chunks_(std::move(other.chunks_)),
      filled_(std::move(other.filled_)),
      chunkUsed_(std::exchange(other.chunkUsed_, 0)),
      chunkSize_(std::exchange(other.chunkSize_, 0)),
      sharedChunk_(std::exchange(other.sharedChunk_, 0)) {
  other.chunks_.clear();
  other.filled_.clear();
}

NameCounter& NameCounter::operator=(NameCounter&& other) noexcept {
  if (this == &other) return *this;
  FreeSlots(slots_);
  slots_ = std::exchange(other.slots_, kNoSlots);
  mask_ = std::exchange(other.mask_, 0);
  used_ = std::exchange(other.used_, 0);
  chunks_ = std::move(other.chunks_);
  other.chunks_.clear();
  filled_ = std::move(other.filled_);
  other.filled_.clear();
  chunkUsed_ = std::exchange(other.chunkUsed_, 0);
  chunkSize_ = std::exchange(other.chunkSize_, 0);
  sharedChunk_ = std::exchange(other.sharedChunk_, 0);
  return *this;
}

void NameCounter::Clear() {
  if (slots_ != kNoSlots) std::memset(slots_, 0, SlotCount() * sizeof(std::uint64_t));
  used_ = 0;
  if (sharedChunk_ == 0) {
    chunks_.clear();
    filled_.clear();
  } else {
    // The last shared chunk is the largest: it becomes the first and only one.
    std::swap(chunks_[0], chunks_[sharedChunk_ - 1]);
    chunks_.resize(1);
    filled_.assign(1, 0);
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
  if (!Fits(used_ + 1, SlotCount())) {
    Reserve(used_ + 1);
    for (i = hash & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
    }
  }
  slots_[i] = Store(name, n) | (Tag(hash) << kTagShift);
  ++used_;
}

void NameCounter::Reserve(std::size_t names) {
  if (names == 0) return;
  const std::size_t oldCount = slots_ == kNoSlots ? 0 : SlotCount();
  std::size_t newCount = std::max(oldCount, kFirstTable);
  while (!Fits(names, newCount)) newCount *= 2;
  if (newCount == oldCount) return;
  // The slots keep only the top bits of each hash, so the names are hashed again; their
  // records lie scattered over the arena and are asked for some slots ahead.
  std::uint64_t* fresh = AllocateSlots(newCount);
  const std::size_t mask = newCount - 1;
  constexpr std::size_t kAhead = 16;
  for (std::size_t j = 0; j < oldCount; ++j) {
    if (j + kAhead < oldCount) Fetch(RecordOrSlot(j + kAhead));
    const std::uint64_t place = slots_[j];
    if (place == 0) continue;
    std::size_t i = Hash(NameIn(RecordAt(place))) & mask;
    while (fresh[i] != 0) i = (i + 1) & mask;
    fresh[i] = place;
  }
  FreeSlots(slots_);
  slots_ = fresh;
  mask_ = mask;
}

std::uint64_t NameCounter::Store(std::string_view name, std::uint64_t n) {
  unsigned char size[10];
  std::size_t sizeBytes = 0;
  for (std::size_t rest = name.size();; rest >>= 7) {
    size[sizeBytes++] = static_cast<unsigned char>((rest & 0x7F) | (rest >= 0x80 ? 0x80 : 0));
    if (rest < 0x80) break;
  }
  const std::size_t bytes = 8 + sizeBytes + name.size();
  const std::size_t need = (bytes + 7) & ~std::size_t{7};

  std::size_t chunk;
  std::size_t offset = chunkUsed_;
  if (sharedChunk_ != 0 && need <= chunkSize_ - chunkUsed_) {
    chunk = sharedChunk_ - 1;
    chunkUsed_ += need;
    filled_[chunk] = chunkUsed_;
  } else if (need > kLargestChunk / 4) {
    // A very long name gets a chunk of its own and leaves the shared one in use.
    filled_.reserve(chunks_.size() + 1);  // so that the push below cannot fail
    chunks_.emplace_back(AllocateChunk(need, 0));
    filled_.push_back(need);
    chunk = chunks_.size() - 1;
    offset = 0;
  } else {
    chunkSize_ = std::max(std::clamp(chunkSize_ * 2, kFirstChunk, kLargestChunk), need);
    filled_.reserve(chunks_.size() + 1);
    chunks_.emplace_back(AllocateChunk(chunkSize_, chunks_.size()));
    filled_.push_back(need);
    sharedChunk_ = chunks_.size();
    chunk = chunks_.size() - 1;
    offset = 0;
    chunkUsed_ = need;
  }
  char* record = chunks_[chunk].get() + offset;
  StoreCount(record, n);
  std::memcpy(record + 8, size, sizeBytes);
  std::memcpy(record + 8 + sizeBytes, name.data(), name.size());
  return (static_cast<std::uint64_t>(chunk + 1) << kOffsetBits) | offset;
}

}  // namespace kerno
