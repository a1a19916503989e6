#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/contract.h"

namespace kerno {

// Asks for the cache line at p ahead of its use. GCC drops a __builtin_prefetch whose address
// comes out of a loop or a branch, taking the code around it for free of effects; it keeps an
// asm statement, the processor's own.
inline void FetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__aarch64__)
  asm volatile("prfm pldl1keep, [%0]" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

// Counts byte-string names: the hot path's only data structure. Each distinct name is copied
// once into an arena owned by the counter; Add() of a known name only hashes and compares. Memory
// grows with the number of distinct names, never with the number of Add() calls.
class NameCounter {
 public:
  NameCounter() noexcept;
  ~NameCounter();
  NameCounter(NameCounter&&) noexcept;
  NameCounter& operator=(NameCounter&&) noexcept;
  NameCounter(const NameCounter&) = delete;
  NameCounter& operator=(const NameCounter&) = delete;

  void Add(std::string_view name, std::uint64_t n = 1) { AddHashed(name, Hash(name), n); }

  // The hash by which names are placed; callers that hand names on (PartitionedCounter)
  // compute it once and pass it along.
  static std::uint64_t Hash(std::string_view s);

  // Adds n to `name` when the counter holds it, or holds fewer than `most` names, and
  // returns true; returns false, counting nothing, when the name would be one too many.
  bool AddWithin(std::string_view name, std::uint64_t hash, std::uint64_t n, std::size_t most) {
    const std::uint64_t tag = Tag(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t place = slots_[i];
      if (place == 0) {
        if (used_ >= most) return false;
        Insert(i, name, hash, n);
        return true;
      }
      if (Tag(place) == tag) {
        char* record = RecordAt(place);
        if (Holds(record, name)) {
          StoreCount(record, CountOf(record) + n);
          return true;
        }
      }
    }
  }

  std::size_t size() const { return used_; }  // distinct names
  void Reserve(std::size_t names);            // room for `names` names within the load limit
  // Forgets every name but keeps the table and the largest part of the arena, so that a
  // counter that is filled and emptied again and again stops asking for memory.
  void Clear();

  // Calls f(std::string_view name, std::uint64_t count) for each distinct name, in no order.
  // The views stay valid as long as the counter lives and is not cleared: a name's copy never
  // moves, not when the table grows nor when the counter is moved.
  template <class F>
  void ForEach(F&& f) const {
    ForEachInPart(0, 1, f);
  }
  // The same for part `part` (from 0) of `parts` parts of the table, so that threads can share
  // the names out: each name lies in exactly one part.
  template <class F>
  void ForEachInPart(std::size_t part, std::size_t parts, F&& f) const;
  // The same in the order in which the names were first counted: their records lie one after
  // another, so the walk reads memory front to back, where a walk of the table reads each
  // record at random. For a reader that needs every name once and no order.
  template <class F>
  void ForEachStored(F&& f) const;

 private:
  friend class CountQueue;

  // The parts of Add() for CountQueue, which looks up many names at once: a hint to fetch the slot
  // where the name's search starts, once that slot is cached a hint to fetch the record it points
  // at, and the addition itself with the name's Hash(). PrefetchName() returns the record it
  // fetches, the one of the first slot with the hash's tag, for AddAt(); nullptr when it found
  // none.
  void PrefetchSlot(std::uint64_t hash) const { Fetch(&slots_[hash & mask_]); }
  char* PrefetchName(std::uint64_t hash) const {
    // The first slots of the search, about one cache line: the name is nearly always there.
    for (std::size_t k = 0, i = hash & mask_; k < 8; ++k, i = (i + 1) & mask_) {
      const std::uint64_t place = slots_[i];
      if (place == 0) break;
      if (Tag(place) == Tag(hash)) {
        char* record = RecordAt(place);
        Fetch(record);
        return record;
      }
    }
    Fetch(&slots_[hash & mask_]);
    return nullptr;
  }
  // Adds n through the record that PrefetchName(hash) gave when that holds the name, and
  // as AddHashed() otherwise: a record never moves, so the search need not be made again. The
  // record is valid as long as the counter is neither cleared nor destroyed.
  void AddAt(char* record, std::string_view name, std::uint64_t hash, std::uint64_t n) {
    if (record != nullptr && Holds(record, name)) return StoreCount(record, CountOf(record) + n);
    AddHashed(name, hash, n);
  }
  void AddHashed(std::string_view name, std::uint64_t hash, std::uint64_t n) {
    AddWithin(name, hash, n, SIZE_MAX);
  }

  // The table is open-addressed with linear probing over 8-byte slots, eight to a cache line,
  // at most 3/4 full.
  // A slot tells where the name's record stands in the arena (chunk and offset) and holds
  // the top bits of its hash, which settle nearly every probe without a look at the record;
  // 0 marks a free slot. A record is the count, the name's size and its bytes: a lookup of a
  // known name costs the slot's line and the record's, both fetched ahead by CountQueue.
  static constexpr int kOffsetBits = 21;  // a shared chunk holds at most 2 MiB
  static constexpr int kChunkBits = 23;
  static constexpr int kTagShift = kOffsetBits + kChunkBits;
  static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
  static constexpr std::uint64_t kChunkMask = (std::uint64_t{1} << kChunkBits) - 1;

  static std::uint64_t Tag(std::uint64_t hash) { return hash >> kTagShift; }
  static void Fetch(const void* p) { FetchLine(p); }

  // Hash() is for short byte strings: whole 8-byte words, the last ones overlapping those
  // before instead of reading past the end, each pair folded by a 64x64->128 multiply. The
  // low bits choose the slot, the top bits are the slot's tag.
  static std::uint64_t Load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static std::uint64_t Load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
  }

  // Equality of two byte strings of size n, inline: the names are short, and a call to
  // memcmp would cost more than the comparison. (16-byte SSE2 compares with a mask measured
  // slower here than these word compares.)
  static bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 < n; i += 8)
        if (Load64(a + i) != Load64(b + i)) return false;
      return Load64(a + n - 8) == Load64(b + n - 8);
    }
    if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // A record: the count (8 bytes), the name's size (7 bits a byte, low bits first, a set top
  // bit for more to come), then its bytes; records start on 8 bytes.
  char* RecordAt(std::uint64_t place) const {
    return chunks_[((place >> kOffsetBits) & kChunkMask) - 1].get() + (place & kOffsetMask);
  }
  // What a scan of the table fetches ahead for slot i: its record, or the slot itself.
  const void* RecordOrSlot(std::size_t i) const {
    return slots_[i] != 0 ? static_cast<const void*>(RecordAt(slots_[i])) : &slots_[i];
  }
  static std::uint64_t CountOf(const char* record) { return Load64(record); }
  static void StoreCount(char* record, std::uint64_t count) { std::memcpy(record, &count, 8); }
  static std::string_view NameIn(const char* record) {
    const char* p = record + 8;
    std::size_t size = static_cast<unsigned char>(*p++);
    if (size >= 0x80) size = LongSize(p, size);
    return {p, size};
  }
  static bool Holds(const char* record, std::string_view name) {
    const std::size_t size = static_cast<unsigned char>(record[8]);
    if (size < 0x80) return size == name.size() && SameBytes(record + 9, name.data(), name.size());
    const std::string_view held = NameIn(record);
    return held.size() == name.size() && SameBytes(held.data(), name.data(), name.size());
  }
  static std::size_t LongSize(const char*& p, std::size_t first);

  void Insert(std::size_t i, std::string_view name, std::uint64_t hash, std::uint64_t n);
  static std::uint64_t* AllocateSlots(std::size_t count);  // zeroed: every slot free
  static void FreeSlots(std::uint64_t* slots);
  // The place of a new record for `name` with count n, without tag.
  std::uint64_t Store(std::string_view name, std::uint64_t n);

  std::size_t SlotCount() const { return mask_ + 1; }

  // An empty counter points at one shared free slot, so Add() needs no test for a missing
  // table: the first insertion grows it.
  static std::uint64_t kNoSlots[1];

  std::uint64_t* slots_ = kNoSlots;
  std::size_t mask_ = 0;  // slot count - 1; the slot count is a power of two
  std::size_t used_ = 0;

  // Records are appended to the current chunk; a full chunk is kept and a new one started, so
  // a record never moves.
  struct FreeChunk {
    void operator()(char* p) const { std::free(p); }
  };
  std::vector<std::unique_ptr<char[], FreeChunk>> chunks_;
  std::vector<std::size_t> filled_;  // the bytes that hold records in each chunk
  std::size_t chunkUsed_ = 0;        // bytes taken in the last shared chunk
  std::size_t chunkSize_ = 0;        // its size
  std::size_t sharedChunk_ = 0;      // its index + 1; 0 before the first
};

inline std::uint64_t NameCounter::Hash(std::string_view s) {
  constexpr std::uint64_t k0 = 0xa0761d6478bd642fULL;
  constexpr std::uint64_t k1 = 0xe7037ed1a0b428dbULL;
  constexpr std::uint64_t k2 = 0x8ebc6af09c88c6e3ULL;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t seed = k0 ^ (n * k2);
  std::uint64_t a;
  std::uint64_t b;
  if (n <= 16) {
    if (n >= 8) {
      a = Load64(p);
      b = Load64(p + n - 8);
    } else if (n >= 4) {
      a = Load32(p);
      b = Load32(p + n - 4);
    } else if (n > 0) {
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      a = (std::uint64_t{u[0]} << 16) | (std::uint64_t{u[n >> 1]} << 8) | u[n - 1];
      b = 0;
    } else {
      a = b = 0;
    }
  } else if (n <= 32) {
    // The common size of a content name: two overlapping pairs, folded side by side.
    seed = Fold(Load64(p) ^ k1, Load64(p + 8) ^ seed);
    a = Load64(p + n - 16);
    b = Load64(p + n - 8);
  } else {
    while (n > 16) {
      seed = Fold(Load64(p) ^ k1, Load64(p + 8) ^ seed);
      p += 16;
      n -= 16;
    }
    a = Load64(p + n - 16);
    b = Load64(p + n - 8);
  }
  return Fold(k1 ^ s.size(), Fold(a ^ k1, b ^ seed));
}

template <class F>
void NameCounter::ForEachInPart(std::size_t part, std::size_t parts, F&& f) const {
  KERNO_ASSERT(part < parts);
  // The records lie scattered over the arena: each is asked for some slots ahead.
  constexpr std::size_t kAhead = 16;
  const std::size_t slots = SlotCount();
  for (std::size_t i = slots * part / parts, end = slots * (part + 1) / parts; i < end; ++i) {
    if (i + kAhead < end) Fetch(RecordOrSlot(i + kAhead));
    if (slots_[i] == 0) continue;
    const char* record = RecordAt(slots_[i]);
    f(NameIn(record), CountOf(record));
  }
}

template <class F>
void NameCounter::ForEachStored(F&& f) const {
  for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
    const char* record = chunks_[chunk].get();
    const char* const end = record + filled_[chunk];
    while (record < end) {
      const std::string_view name = NameIn(record);
      f(name, CountOf(record));
      // A record is its count, the name's size and its bytes, on 8 bytes (Store).
      const std::size_t bytes = static_cast<std::size_t>(name.data() + name.size() - record);
      record += (bytes + 7) & ~std::size_t{7};
    }
  }
}

}  // namespace kerno
