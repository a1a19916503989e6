#include "ranked_tally.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>

#include "cp932.h"
#include "report_lines.h"
#include "worker_threads.h"

namespace kerno {

namespace {

std::size_t RowsShown(RowLimit limit) {
  switch (limit) {
    case RowLimit::Top10:
      return 10;
    case RowLimit::Top50:
      return 50;
    case RowLimit::All:
      break;
  }
  return std::numeric_limits<std::size_t>::max();
}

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
bool KeyedBefore(std::string_view keyA, std::string_view nameA, std::string_view keyB,
                 std::string_view nameB) {
  const int c = std::memcmp(keyA.data(), keyB.data(), std::min(keyA.size(), keyB.size()));
  if (c != 0) return c < 0;
  if (keyA.size() != keyB.size()) return keyA.size() < keyB.size();
  return nameA < nameB;
}

// The list order of two keyed names: by collation, then by their bytes.
bool ListBefore(const NameCollator& collator, const Keyed& a, const Keyed& b) {
  if (a.ascii() != b.ascii()) return collator.Less(a.name(), b.name());
  return KeyedBefore(a.key(), a.name(), b.key(), b.name());
}

// The key bytes [depth, depth + 8) as a big-endian number, zero past the key's end.
std::uint64_t WordAt(std::string_view key, std::size_t depth) {
  unsigned char bytes[8] = {};
  if (depth < key.size())
    std::memcpy(bytes, key.data() + depth, std::min<std::size_t>(8, key.size() - depth));
  std::uint64_t word = 0;
  for (const unsigned char b : bytes) word = (word << 8) | b;
  return word;
}

// The cheaper ASCII keys cost the collator a one-time preparation of some tens of
// milliseconds, about what ICU takes for the keys of this many names.
constexpr std::size_t kAsciiKeysFrom = 50'000;

// Makes the collation key of a name in `key`, of the ASCII kind when asked for and possible.
bool MakeKey(const NameCollator& collator, bool asciiKeys, std::string_view name,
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

// Sorts keyed names of one kind by key and then by name, where all keys agree before
// `depth` and `word` holds their bytes at `depth`. Names with a common beginning (a script
// and its query strings) have long keys in common, and comparing whole keys would fetch each
// key from memory again and again; here the sort works on the cached words and reads each
// key once for every 8 bytes that it shares with others. Small groups are sorted by whole
// keys. The largest group is sorted by the loop instead of a call, so that the depth of
// calls stays logarithmic.
void SortByKey(Keyed* first, Keyed* last, std::size_t depth) {
  constexpr std::ptrdiff_t kSmall = 16;
  for (;;) {
    if (last - first <= kSmall) {
      std::sort(first, last, [depth](const Keyed& a, const Keyed& b) {
        return KeyedBefore(a.key().substr(depth), a.name(), b.key().substr(depth), b.name());
      });
      return;
    }
    // Names that share a long beginning often agree in the whole word: no sort is needed.
    const std::uint64_t firstWord = first->word;
    if (std::any_of(first, last, [&](const Keyed& k) { return k.word != firstWord; }))
      std::sort(first, last, [](const Keyed& a, const Keyed& b) { return a.word < b.word; });
    Keyed* largestFirst = nullptr;
    Keyed* largestLast = nullptr;
    for (Keyed* run = first; run != last;) {
      Keyed* end = run + 1;
      while (end != last && end->word == run->word) ++end;
      if (end - run > 1) {
        // A key that ends within this word begins every longer key in the run: those come
        // first, the shorter before the longer, and equal keys by their names.
        Keyed* rest = std::partition(
            run, end, [depth](const Keyed& k) { return k.key().size() <= depth + 8; });
        std::sort(run, rest, [](const Keyed& a, const Keyed& b) {
          return a.key().size() != b.key().size() ? a.key().size() < b.key().size()
                                                  : a.name() < b.name();
        });
        for (Keyed* k = rest; k != end; ++k) {
          if (end - k > 8) __builtin_prefetch(k[8].key().data() + depth + 8);
          k->word = WordAt(k->key(), depth + 8);
        }
        if (end - rest > largestLast - largestFirst) {
          if (largestLast - largestFirst > 1) SortByKey(largestFirst, largestLast, depth + 8);
          largestFirst = rest;
          largestLast = end;
        } else if (end - rest > 1) {
          SortByKey(rest, end, depth + 8);
        }
      }
      run = end;
    }
    if (largestLast - largestFirst <= 1) return;
    first = largestFirst;
    last = largestLast;
    depth += 8;
  }
}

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
  Keyed& operator[](std::size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(Keyed* p) const { std::free(p); }
  };
  std::unique_ptr<Keyed, Free> data_;
  std::size_t size_;
};

// Merges sorted ASCII names and sorted other names into list order, as std::merge would
// (ASCII names first among equals), writing take(keyed) of each at `out`. Every step collates
// an ASCII name with another: the other names are decoded once for the whole merge and the
// ASCII names widened as they come, and the bytes of the names some steps ahead, which lie
// scattered over the counters' memory, are asked for meanwhile.
template <class Out, class Take>
void MergeSorted(const Keyed* ascii, const Keyed* asciiEnd, const Keyed* others,
                 const Keyed* othersEnd, const NameCollator& collator, Out* out, Take take) {
  const Keyed* const othersStart = others;
  std::u16string texts;  // the other names' UTF-16 text, one after another
  std::vector<std::size_t> ends;
  ends.reserve(static_cast<std::size_t>(othersEnd - others));
  for (const Keyed* o = others; o != othersEnd; ++o) {
    texts += DecodeCp932ToUtf16(o->name());
    ends.push_back(texts.size());
  }
  const auto textOf = [&](const Keyed* o) {
    const auto i = static_cast<std::size_t>(o - othersStart);
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    return std::u16string_view(texts).substr(start, ends[i] - start);
  };
  constexpr std::size_t kAhead = 8;
  constexpr std::size_t kWide = 256;
  char16_t wide[kWide];
  const auto otherFirst = [&](const Keyed* o, const Keyed* a) {
    if (a->name().size() > kWide) return collator.Less(o->name(), a->name());
    for (std::size_t i = 0; i < a->name().size(); ++i)
      wide[i] = static_cast<unsigned char>(a->name()[i]);
    return collator.Less(textOf(o), o->name(), std::u16string_view(wide, a->name().size()),
                         a->name());
  };
  while (ascii != asciiEnd && others != othersEnd) {
    if (asciiEnd - ascii > static_cast<std::ptrdiff_t>(kAhead))
      __builtin_prefetch(ascii[kAhead].name().data());
    new (out++) Out(take(otherFirst(others, ascii) ? *others++ : *ascii++));
  }
  for (; ascii != asciiEnd; ++ascii) new (out++) Out(take(*ascii));
  for (; others != othersEnd; ++others) new (out++) Out(take(*others));
}

// Puts the ASCII names first and sorts each kind by its keys; returns where the others start.
Keyed* SortKinds(Keyed* first, Keyed* last) {
  Keyed* const others = std::partition(first, last, [](const Keyed& k) { return k.ascii(); });
  SortByKey(first, others, 0);
  SortByKey(others, last, 0);
  return others;
}

// Sorts keyed names of both kinds into list order, in place: each kind by its keys, then the
// two merged by collating the names.
void SortListOrder(Keyed* first, Keyed* last, const NameCollator& collator) {
  Keyed* const others = SortKinds(first, last);
  if (first == others || others == last) return;
  const KeyedArray merged(static_cast<std::size_t>(last - first));
  MergeSorted(first, others, others, last, collator, merged.begin(),
              [](const Keyed& k) -> const Keyed& { return k; });
  std::copy(merged.begin(), merged.end(), first);
}

// Calls use(name, count) for the names whose count passes `wanted`, of part `part` of
// `parts` of the table when asked. The counter's walk fetches each record ahead.
template <class Wanted, class Use>
void ForEachWanted(const NameCounter& names, Wanted wanted, Use use, std::size_t part = 0,
                   std::size_t parts = 1) {
  names.ForEachInPart(part, parts, [&](std::string_view name, std::uint64_t count) {
    if (wanted(count)) use(name, count);
  });
}

// Appends every name with its key, or those of one part of the table.
void AppendKeyed(const NameCounter& names, KeyStore& keys, std::vector<Keyed>& all,
                 std::size_t part = 0, std::size_t parts = 1) {
  ForEachWanted(
      names, [](std::uint64_t) { return true; },
      [&](std::string_view name, std::uint64_t count) { all.push_back(keys.Add(name, count)); },
      part, parts);
}

std::size_t NameCount(const std::vector<const NameCounter*>& parts) {
  std::size_t total = 0;
  for (const NameCounter* part : parts) total += part->size();
  return total;
}

// The same order, settled by the cached first words where they differ: a key ends in its only
// zero byte, so the zeros that pad a short key's word never tie it with a longer key.
bool KeyBefore(const Keyed& a, const Keyed& b) {
  if (a.word != b.word) return a.word < b.word;
  return KeyedBefore(a.key(), a.name(), b.key(), b.name());
}

// The names of one kind from all parts, sorted by key on `threads` threads (a sample sort):
// splitter names taken from a sample cut the keys into ranges, each part's names are spread
// over the ranges in parallel, and each range is sorted on a thread of its own. The ranges
// follow one another in key order, so nothing is left to merge.
KeyedArray SortKind(const std::vector<std::vector<Keyed>>& parts, bool ascii, unsigned threads) {
  constexpr std::size_t kSamplesPerPart = 256;
  std::vector<Keyed> sample;
  for (const std::vector<Keyed>& part : parts) {
    const std::size_t step = std::max<std::size_t>(1, part.size() / kSamplesPerPart);
    for (std::size_t i = 0; i < part.size(); i += step)
      if (part[i].ascii() == ascii) sample.push_back(part[i]);
  }
  std::sort(sample.begin(), sample.end(), KeyBefore);
  std::vector<Keyed> splitters;
  for (unsigned k = 1; k < threads && !sample.empty(); ++k)
    splitters.push_back(sample[sample.size() * k / threads]);
  const std::size_t ranges = splitters.size() + 1;
  const auto rangeOf = [&](const Keyed& k) {
    return static_cast<std::size_t>(
        std::upper_bound(splitters.begin(), splitters.end(), k, KeyBefore) - splitters.begin());
  };

  // counts[p * ranges + r]: the names of part p in range r; then where they go. Each
  // name's range is found once and kept for the spreading.
  std::vector<std::size_t> counts(parts.size() * ranges, 0);
  std::vector<std::vector<std::uint32_t>> rangesOf(parts.size());
  std::atomic<bool> stop{false};
  RunOnThreads(static_cast<unsigned>(parts.size()), stop, [&](unsigned p) {
    std::vector<std::uint32_t>& of = rangesOf[p];
    of.resize(parts[p].size());
    for (std::size_t i = 0; i < parts[p].size(); ++i) {
      const Keyed& k = parts[p][i];
      if (k.ascii() != ascii) continue;
      of[i] = static_cast<std::uint32_t>(rangeOf(k));
      ++counts[p * ranges + of[i]];
    }
  });
  std::vector<std::size_t> starts(ranges + 1, 0);
  std::vector<std::size_t> next(counts.size());
  std::size_t at = 0;
  for (std::size_t r = 0; r < ranges; ++r) {
    starts[r] = at;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      next[p * ranges + r] = at;
      at += counts[p * ranges + r];
    }
  }
  starts[ranges] = at;
  KeyedArray sorted(at);
  RunOnThreads(static_cast<unsigned>(parts.size()), stop, [&](unsigned p) {
    for (std::size_t i = 0; i < parts[p].size(); ++i) {
      const Keyed& k = parts[p][i];
      if (k.ascii() == ascii) new (&sorted[next[p * ranges + rangesOf[p][i]]++]) Keyed(k);
    }
  });
  RunOnThreads(static_cast<unsigned>(ranges), stop, [&](unsigned r) {
    SortByKey(sorted.begin() + starts[r], sorted.begin() + starts[r + 1], 0);
  });
  return sorted;
}

// The two sorted kinds merged in list order on `threads` threads, take(keyed) of each into
// `merged` (storage for all of them, written once): the merge is cut into pieces at names of
// `others`, each of which follows exactly the ASCII names that do not come after it, so that
// the pieces can be merged independently.
template <class Out, class Take>
void MergeKinds(const KeyedArray& ascii, const KeyedArray& others, const NameCollator& collator,
                unsigned threads, Out* merged, Take take) {
  const auto before = [&](const Keyed& a, const Keyed& b) { return ListBefore(collator, a, b); };
  std::vector<std::size_t> cutOthers(threads + 1), cutAscii(threads + 1);
  for (unsigned k = 0; k <= threads; ++k) {
    cutOthers[k] = others.size() * k / threads;
    cutAscii[k] = k == 0 ? 0
                  : cutOthers[k] == others.size()
                      ? ascii.size()
                      : static_cast<std::size_t>(std::upper_bound(ascii.begin(), ascii.end(),
                                                                  others[cutOthers[k]], before) -
                                                 ascii.begin());
  }
  std::atomic<bool> stop{false};
  RunOnThreads(threads, stop, [&](unsigned k) {
    MergeSorted(ascii.begin() + cutAscii[k], ascii.begin() + cutAscii[k + 1],
                others.begin() + cutOthers[k], others.begin() + cutOthers[k + 1], collator,
                merged + cutAscii[k] + cutOthers[k], take);
  });
}

// ListOrder on several threads: each keys some of the names, slices of the parts' tables
// taken in turn, then each kind is sorted and the kinds merged, all in parallel. There are a
// few slices for each thread, so that no thread is left with more than its share when the
// parts do not divide evenly among the threads.
// Writes take(keyed) of each name, in list order, into storage(), room for all of them,
// asked for once the keyed names are sorted and their unsorted copies gone.
template <class Storage, class Take>
void ParallelListOrder(const std::vector<const NameCounter*>& names, std::size_t total,
                       const NameCollator& collator, unsigned threads, Storage storage, Take take) {
  constexpr std::size_t kSlicesPerThread = 4;
  const std::size_t slices = (kSlicesPerThread * threads + names.size() - 1) / names.size();
  const std::size_t items = names.size() * slices;
  std::vector<std::unique_ptr<KeyStore>> stores;  // the keys of each thread's names
  for (unsigned p = 0; p < threads; ++p)
    stores.push_back(std::make_unique<KeyStore>(collator, total));
  std::vector<std::vector<Keyed>> parts(threads);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  RunOnThreads(threads, stop, [&](unsigned p) {
    parts[p].reserve(total / threads + total / threads / 8);
    for (std::size_t i = next++; i < items; i = next++)
      AppendKeyed(*names[i / slices], *stores[p], parts[p], i % slices, slices);
  });
  const KeyedArray ascii = SortKind(parts, true, threads);
  const KeyedArray others = SortKind(parts, false, threads);
  parts = {};  // sorted copies of all of them are held now
  MergeKinds(ascii, others, collator, threads, storage(), take);
}

template <class Range>
std::vector<TallyEntry> Entries(const Range& keyed) {
  std::vector<TallyEntry> entries;
  entries.reserve(keyed.size());
  for (const Keyed& k : keyed) entries.push_back(TallyEntry{k.name(), k.count});
  return entries;
}

std::vector<TallyEntry> FullTally(const std::vector<const NameCounter*>& parts,
                                  const NameCollator& collator, unsigned threads) {
  const std::size_t total = NameCount(parts);
  const unsigned useful = UsefulThreads(total, threads);
  if (useful > 1) {
    // The whole list order, made on the threads, reversed and then ordered by count: a
    // stable sort keeps equal counts in descending list order, as they are shown.
    const KeyedArray all(total);
    ParallelListOrder(
        parts, total, collator, useful, [&] { return all.begin(); },
        [](const Keyed& k) -> const Keyed& { return k; });
    std::reverse(all.begin(), all.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Keyed& a, const Keyed& b) { return a.count > b.count; });
    return Entries(all);
  }
  KeyStore keys(collator, total);
  std::vector<Keyed> all;
  all.reserve(total);
  for (const NameCounter* part : parts)
    ForEachWanted(
        *part, [](std::uint64_t) { return true; },
        [&](std::string_view name, std::uint64_t count) { all.push_back(keys.Add(name, count)); });
  std::sort(all.begin(), all.end(),
            [](const Keyed& a, const Keyed& b) { return a.count > b.count; });
  Keyed* const last = all.data() + all.size();
  for (Keyed* run = all.data(); run != last;) {
    Keyed* const end =
        std::find_if(run, last, [&](const Keyed& k) { return k.count != run->count; });
    SortListOrder(run, end, collator);
    std::reverse(run, end);
    run = end;
  }
  return Entries(all);
}

// Calls work(i) for i from 0 to count - 1, on up to `threads` threads.
void ForEachOnThreads(std::size_t count, unsigned threads,
                      const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  const auto used = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(1u, threads)));
  RunOnThreads(used, stop, [&](unsigned) {
    for (std::size_t i = next++; i < count && !stop; i = next++) work(i);
  });
}

// The highest `rows` counts of a counter, in no order.
std::vector<std::uint64_t> HighestCounts(const NameCounter& names, std::size_t rows) {
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> highest;
  names.ForEach([&](std::string_view, std::uint64_t count) {
    if (highest.size() < rows) {
      highest.push(count);
    } else if (count > highest.top()) {
      highest.pop();
      highest.push(count);
    }
  });
  std::vector<std::uint64_t> counts;
  counts.reserve(highest.size());
  for (; !highest.empty(); highest.pop()) counts.push_back(highest.top());
  return counts;
}

// A name at the lowest shown count, with its key.
struct Held {
  std::string key;
  std::string_view name;
  bool ascii = false;
};

// What one part of the names brings to the shown rows: its names above the lowest shown
// count, and those of its names at that count that come last in list order.
struct PartTop {
  std::unique_ptr<KeyStore> keys;
  std::vector<Keyed> shown;
  std::vector<Held> held;
};

// The first rows entries of the shown order, collating only the names that could be among
// them: those above the lowest shown count (the rows-th highest), and those at it, of which
// only the ones last in list order are kept. Each part is looked through on a thread.
std::vector<TallyEntry> TopTally(const std::vector<const NameCounter*>& parts,
                                 const NameCollator& collator, std::size_t rows, unsigned threads) {
  std::vector<std::vector<std::uint64_t>> highest(parts.size());
  ForEachOnThreads(parts.size(), threads,
                   [&](std::size_t i) { highest[i] = HighestCounts(*parts[i], rows); });
  std::vector<std::uint64_t> counts;
  for (const auto& h : highest) counts.insert(counts.end(), h.begin(), h.end());
  std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(rows - 1),
                   counts.end(), std::greater<>());
  const std::uint64_t lowest = counts[rows - 1];

  std::vector<std::size_t> above(parts.size()), atOrAbove(parts.size());
  // Counted in locals: the threads' totals share cache lines, and a store to them on every
  // name would pass those lines from core to core all the time.
  ForEachOnThreads(parts.size(), threads, [&](std::size_t i) {
    std::size_t partAbove = 0, partAtOrAbove = 0;
    parts[i]->ForEach([&](std::string_view, std::uint64_t count) {
      partAbove += count > lowest;
      partAtOrAbove += count >= lowest;
    });
    above[i] = partAbove;
    atOrAbove[i] = partAtOrAbove;
  });
  std::size_t aboveAll = 0, candidates = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    aboveAll += above[i];
    candidates += atOrAbove[i];
  }
  const std::size_t atLowest = rows - aboveAll;

  // The heap of each part holds the names last in list order seen so far among those at the
  // lowest count, the first of them on top. Keys that lose are made in a scratch buffer and
  // forgotten. The heap moves its keys, so each comparison views them afresh.
  const auto viewed = [lowest](const Held& h) { return Keyed(h.key, h.name, lowest, 0, h.ascii); };
  const auto heapOrder = [&](const Held& a, const Held& b) {
    return ListBefore(collator, viewed(b), viewed(a));
  };
  std::vector<PartTop> tops(parts.size());
  ForEachOnThreads(parts.size(), threads, [&](std::size_t i) {
    PartTop& top = tops[i];
    top.keys = std::make_unique<KeyStore>(collator, candidates);
    std::vector<Held>& held = top.held;
    Held next;
    // One walk for both: the names above the lowest count are shown, those at it compete.
    const auto atOrAboveLowest = [&](std::uint64_t count) { return count >= lowest; };
    ForEachWanted(*parts[i], atOrAboveLowest, [&](std::string_view name, std::uint64_t count) {
      if (count > lowest) return top.shown.push_back(top.keys->Add(name, count));
      next.ascii = MakeKey(collator, top.keys->asciiKeys(), name, next.key);
      next.name = name;
      if (held.size() < atLowest) {
        held.push_back(next);
        std::push_heap(held.begin(), held.end(), heapOrder);
      } else if (ListBefore(collator, viewed(held.front()), viewed(next))) {
        std::pop_heap(held.begin(), held.end(), heapOrder);
        std::swap(held.back(), next);
        std::push_heap(held.begin(), held.end(), heapOrder);
      }
    });
  });

  std::vector<Keyed> shown;
  std::vector<Keyed> lowestShown;
  for (const PartTop& top : tops) {
    shown.insert(shown.end(), top.shown.begin(), top.shown.end());
    for (const Held& h : top.held) lowestShown.push_back(viewed(h));
  }
  // Of the parts' names at the lowest count, those last in list order.
  std::sort(lowestShown.begin(), lowestShown.end(),
            [&](const Keyed& a, const Keyed& b) { return ListBefore(collator, b, a); });
  lowestShown.resize(std::min(lowestShown.size(), atLowest));
  shown.insert(shown.end(), lowestShown.begin(), lowestShown.end());
  std::sort(shown.begin(), shown.end(), [&](const Keyed& a, const Keyed& b) {
    return a.count != b.count ? a.count > b.count : ListBefore(collator, b, a);
  });
  return Entries(shown);
}

}  // namespace

std::vector<TallyEntry> BuildTally(const NameCounter& names, const NameCollator& collator,
                                   RowLimit limit) {
  return BuildTally(std::vector<const NameCounter*>{&names}, collator, limit, 1);
}

unsigned UsefulThreads(std::size_t names, unsigned threads) {
  // Below this many names for each thread, a thread costs more than it saves.
  constexpr std::size_t kNamesPerThread = 8192;
  return static_cast<unsigned>(
      std::clamp<std::size_t>(names / kNamesPerThread, 1, std::max(1u, threads)));
}

std::vector<TallyEntry> BuildTally(const std::vector<const NameCounter*>& parts,
                                   const NameCollator& collator, RowLimit limit, unsigned threads) {
  const std::size_t rows = RowsShown(limit);
  if (NameCount(parts) <= rows) return FullTally(parts, collator, threads);
  return TopTally(parts, collator, rows, threads);
}

void WalkTally(const std::vector<TallyEntry>& entries, std::string_view fragment,
               std::string_view tail,
               const std::function<void(std::uint64_t rank, const std::string& shown)>& writeRow) {
  std::uint64_t rank = 0;
  for (const TallyEntry& entry : entries)
    writeRow(++rank, report_lines::ShownEntry(entry.count, fragment, entry.name, tail));
}

std::vector<std::string_view> ListOrder(const NameCounter& names, const NameCollator& collator,
                                        unsigned threads) {
  return ListOrder(std::vector<const NameCounter*>{&names}, collator, threads);
}

std::vector<std::string_view> ListOrder(const std::vector<const NameCounter*>& parts,
                                        const NameCollator& collator, unsigned threads) {
  const std::size_t total = NameCount(parts);
  const unsigned useful = UsefulThreads(total, threads);
  if (useful > 1) {
    std::vector<std::string_view> order;
    ParallelListOrder(
        parts, total, collator, useful,
        [&] {
          order.resize(total);
          return order.data();
        },
        [](const Keyed& k) { return k.name(); });
    return order;
  }
  KeyStore keys(collator, total);
  std::vector<Keyed> all;
  all.reserve(total);
  for (const NameCounter* part : parts) AppendKeyed(*part, keys, all);
  Keyed* const first = all.data();
  Keyed* const last = first + all.size();
  Keyed* const others = SortKinds(first, last);
  std::vector<std::string_view> order(all.size());
  MergeSorted(first, others, others, last, collator, order.data(),
              [](const Keyed& k) { return k.name(); });
  return order;
}

}  // namespace kerno
