#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kerno {

// Counts byte-string names: the hot path's only data structure. Each distinct name is copied
// once into an arena owned by the counter; Add() of a known name only hashes and compares.
// Memory grows with the number of distinct names, never with the number of Add() calls.
class NameCounter {
 public:
  NameCounter() noexcept;
  ~NameCounter();
  NameCounter(NameCounter&&) noexcept;
  NameCounter& operator=(NameCounter&&) noexcept;
  NameCounter(const NameCounter&) = delete;
  NameCounter& operator=(const NameCounter&) = delete;

  void Add(std::string_view name, std::uint64_t n = 1) { AddHashed(name, Hash(name), n); }
  void Merge(const NameCounter& other);  // adds every count of `other`

  std::size_t size() const { return used_; }  // distinct names

  // Calls f(std::string_view name, std::uint64_t count) for each distinct name, in no order.
  // The views stay valid as long as the counter lives and is not changed.
  template <class F>
  void ForEach(F&& f) const;

 private:
  // One slot of the open-addressed table. 24 bytes: the table is per worker thread and may
  // hold hundreds of thousands of names, so the slot stays small. A name of 4 GiB or more
  // keeps kLongSize here and its real size in the 8 bytes before it in the arena.
  struct Slot {
    const char* name;  // in the arena; nullptr marks a free slot
    std::uint32_t size;
    std::uint32_t hash;
    std::uint64_t count;
  };
  static constexpr std::uint32_t kLongSize = 0xFFFFFFFF;

  // A hash for short byte strings: whole 8-byte words, the last one overlapping the one
  // before instead of reading past the end, each pair folded by a 64x64->128 multiply.
  static std::uint32_t Hash(std::string_view s);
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
  // memcmp would cost more than the comparison.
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

  void AddHashed(std::string_view name, std::uint32_t hash, std::uint64_t n);
  bool Holds(const Slot& s, std::string_view name, std::uint32_t hash) const;
  void Insert(std::size_t i, std::string_view name, std::uint32_t hash, std::uint64_t n);
  void Reserve(std::size_t names);  // room for `names` names within the load limit
  const char* Store(std::string_view name);
  static std::string_view NameOf(const Slot& s);

  std::size_t SlotCount() const { return mask_ + 1; }
  bool SlotAt(std::size_t i, std::string_view& name, std::uint64_t& count) const {
    const Slot& s = slots_[i];
    if (s.name == nullptr) return false;
    name = NameOf(s);
    count = s.count;
    return true;
  }

  // An empty counter points at one shared free slot, so Add() needs no test for a missing
  // table: the first insertion grows it.
  static Slot kNoSlots[1];

  Slot* slots_ = kNoSlots;
  std::size_t mask_ = 0;  // slot count - 1; the slot count is a power of two
  std::size_t used_ = 0;

  // Names are appended to the current chunk; a full chunk is kept and a new one started, so
  // a stored name never moves.
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* free_ = nullptr;
  std::size_t freeLeft_ = 0;
  std::size_t nextChunk_ = 0;
};

inline std::uint32_t NameCounter::Hash(std::string_view s) {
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
  } else {
    while (n > 16) {
      seed = Fold(Load64(p) ^ k1, Load64(p + 8) ^ seed);
      p += 16;
      n -= 16;
    }
    a = Load64(p + n - 16);
    b = Load64(p + n - 8);
  }
  const std::uint64_t h = Fold(k1 ^ s.size(), Fold(a ^ k1, b ^ seed));
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

inline bool NameCounter::Holds(const Slot& s, std::string_view name, std::uint32_t hash) const {
  if (s.hash != hash) return false;
  if (s.size != kLongSize) {
    return s.size == name.size() && SameBytes(s.name, name.data(), name.size());
  }
  return NameOf(s) == name;
}

inline void NameCounter::AddHashed(std::string_view name, std::uint32_t hash, std::uint64_t n) {
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.name == nullptr) return Insert(i, name, hash, n);
    if (Holds(s, name, hash)) {
      s.count += n;
      return;
    }
  }
}

template <class F>
void NameCounter::ForEach(F&& f) const {
  std::string_view name;
  std::uint64_t count = 0;
  for (std::size_t i = 0, n = SlotCount(); i < n; ++i)
    if (SlotAt(i, name, count)) f(name, count);
}

}  // namespace kerno
