#include "name_counter.h"

#include <algorithm>
#include <utility>

namespace kerno {

namespace {

// Chunks start small, since most counters (one per worker and tally) hold few names, and
// double up to a size at which one more chunk is a small part of the whole.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;
constexpr std::size_t kFirstTable = 64;

// The place that a name of size 0 points to: any address other than nullptr will do.
constexpr char kEmptyName[1] = {};

}  // namespace

NameCounter::Slot NameCounter::kNoSlots[1] = {};

NameCounter::NameCounter() noexcept = default;

NameCounter::~NameCounter() {
  if (slots_ != kNoSlots) delete[] slots_;
}

NameCounter::NameCounter(NameCounter&& other) noexcept
    : slots_(std::exchange(other.slots_, kNoSlots)),
      mask_(std::exchange(other.mask_, 0)),
      used_(std::exchange(other.used_, 0)),
      chunks_(std::move(other.chunks_)),
      free_(std::exchange(other.free_, nullptr)),
      freeLeft_(std::exchange(other.freeLeft_, 0)),
      nextChunk_(std::exchange(other.nextChunk_, 0)) {
  other.chunks_.clear();
}

NameCounter& NameCounter::operator=(NameCounter&& other) noexcept {
  if (this == &other) return *this;
  if (slots_ != kNoSlots) delete[] slots_;
  slots_ = std::exchange(other.slots_, kNoSlots);
  mask_ = std::exchange(other.mask_, 0);
  used_ = std::exchange(other.used_, 0);
  chunks_ = std::move(other.chunks_);
  other.chunks_.clear();
  free_ = std::exchange(other.free_, nullptr);
  freeLeft_ = std::exchange(other.freeLeft_, 0);
  nextChunk_ = std::exchange(other.nextChunk_, 0);
  return *this;
}

void NameCounter::Merge(const NameCounter& other) {
  // The merged counter holds at least as many names as the larger of the two: make room
  // for them at once rather than doubling step by step.
  Reserve(std::max(used_, other.used_));
  for (std::size_t i = 0, n = other.SlotCount(); i < n; ++i) {
    const Slot& s = other.slots_[i];
    if (s.name != nullptr) AddHashed(NameOf(s), s.hash, s.count);
  }
}

std::string_view NameCounter::NameOf(const Slot& s) {
  if (s.size != kLongSize) return {s.name, s.size};
  std::uint64_t size;
  std::memcpy(&size, s.name - sizeof size, sizeof size);
  return {s.name, static_cast<std::size_t>(size)};
}

void NameCounter::Insert(std::size_t i, std::string_view name, std::uint32_t hash,
                         std::uint64_t n) {
  if ((used_ + 1) * 4 > SlotCount() * 3) {
    Reserve(used_ + 1);
    for (i = hash & mask_; slots_[i].name != nullptr; i = (i + 1) & mask_) {
    }
  }
  Slot& s = slots_[i];
  s.name = Store(name);
  s.size = name.size() < kLongSize ? static_cast<std::uint32_t>(name.size()) : kLongSize;
  s.hash = hash;
  s.count = n;
  ++used_;
}

void NameCounter::Reserve(std::size_t names) {
  if (names == 0) return;
  const std::size_t oldCount = slots_ == kNoSlots ? 0 : SlotCount();
  std::size_t newCount = std::max(oldCount, kFirstTable);
  while (names * 4 > newCount * 3) newCount *= 2;
  if (newCount == oldCount) return;
  Slot* fresh = new Slot[newCount]();
  const std::size_t mask = newCount - 1;
  for (std::size_t j = 0; j < oldCount; ++j) {
    const Slot& s = slots_[j];
    if (s.name == nullptr) continue;
    std::size_t i = s.hash & mask;
    while (fresh[i].name != nullptr) i = (i + 1) & mask;
    fresh[i] = s;
  }
  if (slots_ != kNoSlots) delete[] slots_;
  slots_ = fresh;
  mask_ = mask;
}

const char* NameCounter::Store(std::string_view name) {
  if (name.empty()) return kEmptyName;
  const bool isLong = name.size() >= kLongSize;
  const std::size_t need = name.size() + (isLong ? sizeof(std::uint64_t) : 0);
  char* place;
  if (need <= freeLeft_) {
    place = free_;
    free_ += need;
    freeLeft_ -= need;
  } else if (need > kLargestChunk / 4) {
    // A very long name gets a chunk of its own and leaves the current one in use.
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(need));
    place = chunks_.back().get();
  } else {
    nextChunk_ = std::clamp(nextChunk_ * 2, kFirstChunk, kLargestChunk);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(nextChunk_));
    place = chunks_.back().get();
    free_ = place + need;
    freeLeft_ = nextChunk_ - need;
  }
  if (isLong) {
    const std::uint64_t size = name.size();
    std::memcpy(place, &size, sizeof size);
    place += sizeof size;
  }
  std::memcpy(place, name.data(), name.size());
  return place;
}

}  // namespace kerno
