#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/contract.h"
#include "engine/count/name_counter.h"
#include "engine/rank/name_collator.h"
#include "engine/threads/cancel_point.h"

// Names with their collation keys: what the sorts of the list order and the ranking work on.
namespace kerno {

// A name with its count and its collation key. Keys of ASCII names and of other names are
// of two kinds (NameCollator) that compare only within their kind. `word` caches 8 key
// bytes at the depth that the key sort is working on.
// 40 bytes: the sorts of a large catalogue hold every name keyed twice over, and with it the
// peak of the run's memory. The sizes are 31 bits, the kind of key the top bit.
struct Keyed {
  Keyed() = default;
  Keyed(std::string_view key, std::string_view name, std::uint64_t count, std::uint64_t word,
        bool ascii)
      : keyData_(key.data()),
        nameData_(name.data()),
        keySize_(Size31(key.size())),
        nameSizeAndKind_(Size31(name.size()) | (ascii ? kAsciiBit : 0)),
        count(count),
        word(word) {}

  std::string_view key() const { return {keyData_, keySize_}; }
  std::string_view name() const { return {nameData_, nameSizeAndKind_ & ~kAsciiBit}; }
  bool ascii() const { return (nameSizeAndKind_ & kAsciiBit) != 0; }

 private:
  static constexpr std::uint32_t kAsciiBit = std::uint32_t{1} << 31;
  // A name that long could not be held twice over in any memory this program runs in; the
  // check keeps a size from being cut short all the same.
  static std::uint32_t Size31(std::size_t size) {
    if (size >= kAsciiBit) throw std::length_error("name too long to be ranked");
    return static_cast<std::uint32_t>(size);
  }
  const char* keyData_ = nullptr;
  const char* nameData_ = nullptr;
  std::uint32_t keySize_ = 0;
  std::uint32_t nameSizeAndKind_ = 0;

 public:
  std::uint64_t count = 0;
  std::uint64_t word = 0;
};
static_assert(sizeof(Keyed) == 40);

// Keys compare byte by byte, unsigned, a key before the longer keys that it begins; equal
// keys leave the order to the names' bytes.
inline bool KeyedBefore(std::string_view keyA, std::string_view nameA, std::string_view keyB,
                        std::string_view nameB) {
  const int c = std::memcmp(keyA.data(), keyB.data(), std::min(keyA.size(), keyB.size()));
  if (c != 0) return c < 0;
  if (keyA.size() != keyB.size()) return keyA.size() < keyB.size();
  return nameA < nameB;
}

// The list order of two keyed names: by collation, then by their bytes.
inline bool ListBefore(const NameCollator& collator, const Keyed& a, const Keyed& b) {
  if (a.ascii() != b.ascii()) return collator.Less(a.name(), b.name());
  return KeyedBefore(a.key(), a.name(), b.key(), b.name());
}

// The key bytes [depth, depth + 8) as a big-endian number, zero past the key's end.
inline std::uint64_t WordAt(std::string_view key, std::size_t depth) {
  unsigned char bytes[8] = {};
  if (depth < key.size())
    std::memcpy(bytes, key.data() + depth, std::min<std::size_t>(8, key.size() - depth));
  std::uint64_t word = 0;
  for (const unsigned char b : bytes) word = (word << 8) | b;
  return word;
}

// The cheaper ASCII keys cost the collator a one-time preparation of some tens of
// milliseconds, about what ICU takes for the keys of this many names.
inline constexpr std::size_t kAsciiKeysFrom = 50'000;

// Makes the collation key of a name in `key`, of the ASCII kind when asked for and possible.
inline bool MakeKey(const NameCollator& collator, bool asciiKeys, std::string_view name,
                    std::string& key) {
  key.clear();
  if (asciiKeys && collator.AppendAsciiCollationKey(name, key)) return true;
  collator.AppendCollationKey(name, key);
  return false;
}

// The collation keys of many names, kept in large blocks that never move, so that a key's
// view stays valid while more keys are added.
class KeyStore {
 public:
  // `names`: how many names are to be keyed.
  KeyStore(const NameCollator& collator, std::size_t names)
      : collator_(collator), asciiKeys_(names >= kAsciiKeysFrom) {}
  bool asciiKeys() const { return asciiKeys_; }

  Keyed Add(std::string_view name, std::uint64_t count) {
    const bool ascii = MakeKey(collator_, asciiKeys_, name, scratch_);
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < scratch_.size()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlock, scratch_.size()));
    }
    std::string& block = blocks_.back();
    const std::string_view key(block.data() + block.size(), scratch_.size());
    block.append(scratch_);
    // The first word is taken while the new key is still in the cache.
    return Keyed(key, name, count, WordAt(key, 0), ascii);
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  const NameCollator& collator_;
  const bool asciiKeys_;
  std::vector<std::string> blocks_;
  std::string scratch_;
};

// Keyed names in storage that nothing writes before the threads fill it, each its own range:
// a vector would set every element first, on one thread, and take all the faults of its
// fresh pages there.
class KeyedArray {
 public:
  explicit KeyedArray(std::size_t size)
      : data_(static_cast<Keyed*>(std::malloc(std::max<std::size_t>(size, 1) * sizeof(Keyed)))),
        size_(size) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  Keyed* begin() const { return data_.get(); }
  Keyed* end() const { return data_.get() + size_; }
  std::size_t size() const { return size_; }
  Keyed& operator[](std::size_t i) const {
    KERNO_ASSERT(i < size_);
    return data_.get()[i];
  }

 private:
  struct Free {
    void operator()(Keyed* p) const { std::free(p); }
  };
  std::unique_ptr<Keyed, Free> data_;
  std::size_t size_;
};

// Calls use(name, count) for the names whose count passes `wanted`, of part `part` of
// `parts` of the table when asked. The counter's walk fetches each record ahead.
template <class Wanted, class Use>
inline void ForEachWanted(const NameCounter& names, Wanted wanted, Use use, std::size_t part = 0,
                          std::size_t parts = 1) {
  names.ForEachInPart(part, parts, [&](std::string_view name, std::uint64_t count) {
    if (wanted(count)) use(name, count);
  });
}

// Appends every name with its key, or those of one part of the table.
inline void AppendKeyed(const NameCounter& names, KeyStore& keys, std::vector<Keyed>& all,
                        std::size_t part = 0, std::size_t parts = 1) {
  ForEachWanted(
      names, [](std::uint64_t) { return true; },
      [&](std::string_view name, std::uint64_t count) { all.push_back(keys.Add(name, count)); },
      part, parts);
}

// Appends every name with its key, a slice of the table at a time, asking the run before each.
inline void AppendKeyedInSteps(const NameCounter& names, KeyStore& keys, std::vector<Keyed>& all) {
  const std::size_t slices = names.size() / kCancelStride + 1;
  for (std::size_t slice = 0; slice < slices; ++slice) {
    ThrowIfCancelled();
    AppendKeyed(names, keys, all, slice, slices);
  }
}

inline std::size_t NameCount(const std::vector<const NameCounter*>& parts) {
  std::size_t total = 0;
  for (const NameCounter* part : parts) total += part->size();
  return total;
}

// Few names of which one is long (kLongName) are ordered by collating them two at a time, with
// no keys: the long name's key would take more memory than the name itself, and a few names
// are ordered as fast either way. So only where every long name is collated where it lies: a
// long name that Less decodes would be decoded for each comparison, and is keyed once instead.
inline constexpr std::size_t kFewNames = 64;
inline bool OrderedWithoutKeys(const std::vector<const NameCounter*>& parts) {
  if (NameCount(parts) > kFewNames) return false;
  bool inPlace = false, decoded = false;
  for (const NameCounter* part : parts)
    part->ForEach([&](std::string_view name, std::uint64_t) {
      if (name.size() < kLongName) return;
      (NameCollator::CollatedInPlace(name) ? inPlace : decoded) = true;
    });
  return inPlace && !decoded;
}

}  // namespace kerno
