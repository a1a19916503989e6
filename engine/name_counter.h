#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kerno {

// Counts byte-string names: the hot path's only data structure. Each distinct name is copied
// once into the counter; Add() of a known name only hashes and compares. Memory grows with
// the number of distinct names, never with the number of Add() calls.
class NameCounter {
 public:
  NameCounter() noexcept;
  ~NameCounter();
  NameCounter(NameCounter&&) noexcept;
  NameCounter& operator=(NameCounter&&) noexcept;
  NameCounter(const NameCounter&) = delete;
  NameCounter& operator=(const NameCounter&) = delete;

  void Add(std::string_view name, std::uint64_t n = 1) { AddHashed(name, Hash(name), n); }

  // The parts of Add() for callers that look up many names at once (CountQueue): the hash,
  // a hint to fetch the tags where the name's search starts, once those are cached a hint to
  // fetch the entry that holds the name, and the addition itself with the name's Hash().
  static std::uint64_t Hash(std::string_view s);
  void PrefetchSlot(std::uint64_t hash) const { Fetch(&tags_[hash & mask_]); }
  void PrefetchName(std::uint64_t hash) const {
    // The first tags of the search: the name is nearly always among them.
    const std::uint8_t tag = TagOf(hash);
    const void* target = &tags_[hash & mask_];
    for (std::size_t k = 0, i = hash & mask_; k < 8; ++k, i = (i + 1) & mask_) {
      if (tags_[i] == tag) {
        target = &entries_[i];
        break;
      }
      if (tags_[i] == 0) break;
    }
    Fetch(target);
  }
  void AddHashed(std::string_view name, std::uint64_t hash, std::uint64_t n) {
    const std::uint8_t tag = TagOf(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint8_t t = tags_[i];
      if (t == tag && Holds(entries_[i], name)) {
        entries_[i].count += n;
        return;
      }
      if (t == 0) return Insert(i, name, hash, n);
    }
  }

  void Merge(const NameCounter& other);  // adds every count of `other`
  // The same, for a counter that is not needed afterwards: the larger of the two tables is
  // kept and the smaller merged into it, and `other` is left empty, its memory released.
  void Merge(NameCounter&& other);

  std::size_t size() const { return used_; }  // distinct names
  void Reserve(std::size_t names);            // room for `names` names within the load limit
  // Forgets every name but keeps the table and the largest part of the arena, so that a
  // counter that is filled and emptied again and again stops asking for memory.
  void Clear();

  // Calls f(std::string_view name, std::uint64_t count) for each distinct name, in no order.
  // The views stay valid as long as the counter lives and is not changed.
  template <class F>
  void ForEach(F&& f) const {
    ForEachInPart(0, 1, f);
  }
  // The same for part `part` (from 0) of `parts` parts of the table, so that threads can share
  // the names out: each name lies in exactly one part.
  template <class F>
  void ForEachInPart(std::size_t part, std::size_t parts, F&& f) const;

 private:
  // The table is open-addressed with linear probing, in two arrays: a byte per slot with
  // seven bits of the name's hash (0 marks a free slot), small enough to stay in the cache
  // and to settle nearly every probe, and an entry of one cache line per slot with the count
  // and the name itself, so that a lookup of a known name reads one line that is not cached.
  // A name longer than the entry holds is kept whole in an arena; the entry keeps its first
  // bytes, which settle a mismatch, and where the whole name stands.
  static constexpr std::size_t kInline = 48;
  static constexpr std::size_t kPrefix = kInline - sizeof(const char*);
  struct alignas(64) Entry {
    std::uint64_t count;
    std::uint64_t size;
    char bytes[kInline];
  };

  static std::uint8_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint8_t>((hash >> 57) | 0x80);
  }
  // GCC drops a __builtin_prefetch whose address comes out of a loop or a branch, taking the
  // code around it for free of effects; it keeps an asm statement.
  static void Fetch(const void* p) {
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
  }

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

  // Equality of two byte strings of size n, inline and without a loop for sizes up to 48:
  // 16-byte compares, the last overlapping the one before, so that neither string is read
  // past its end.
  static bool Same16(const char* a, const char* b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
  }
  static bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 16) {
      if (n > 32 && !Same16(a + 16, b + 16)) return false;
      return Same16(a, b) && Same16(a + n - 16, b + n - 16);
    }
    if (n >= 8) return Load64(a) == Load64(b) && Load64(a + n - 8) == Load64(b + n - 8);
    if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  static const char* LongBytes(const Entry& e) {
    const char* p;
    std::memcpy(&p, e.bytes + kPrefix, sizeof p);
    return p;
  }
  static bool Holds(const Entry& e, std::string_view name) {
    if (e.size != name.size()) return false;
    if (name.size() <= kInline) return SameBytes(e.bytes, name.data(), name.size());
    return SameBytes(e.bytes, name.data(), kPrefix) &&
           std::memcmp(LongBytes(e) + kPrefix, name.data() + kPrefix, name.size() - kPrefix) == 0;
  }
  static std::string_view NameOf(const Entry& e) {
    return {e.size <= kInline ? e.bytes : LongBytes(e), e.size};
  }

  void Insert(std::size_t i, std::string_view name, std::uint64_t hash, std::uint64_t n);
  void Fill(Entry& e, std::string_view name, std::uint64_t n);
  void Allocate(std::size_t count);  // a table of `count` free slots
  void FreeTable();
  const char* Store(std::string_view name);  // a copy of a long name in the arena

  std::size_t SlotCount() const { return mask_ + 1; }

  // An empty counter points at one shared free slot, so Add() needs no test for a missing
  // table: the first insertion grows it.
  static std::uint8_t kNoTags[1];

  std::uint8_t* tags_ = kNoTags;
  Entry* entries_ = nullptr;
  void* table_ = nullptr;  // the allocation that holds both arrays
  std::size_t mask_ = 0;   // slot count - 1; the slot count is a power of two
  std::size_t used_ = 0;

  // Long names are appended to the current chunk; a full chunk is kept and a new one started,
  // so a stored name never moves.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunkUsed_ = 0;    // bytes taken in the last shared chunk
  std::size_t chunkSize_ = 0;    // its size
  std::size_t sharedChunk_ = 0;  // its index + 1; 0 before the first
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
  const std::size_t slots = SlotCount();
  for (std::size_t i = slots * part / parts, end = slots * (part + 1) / parts; i < end; ++i)
    if (tags_[i] != 0) f(NameOf(entries_[i]), entries_[i].count);
}

}  // namespace kerno
