#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/cp932.h"
#include "engine/count/name_counter.h"
#include "engine/rank/key_sort.h"
#include "engine/rank/keyed_name.h"
#include "engine/rank/name_collator.h"
#include "engine/rank/sample_sort.h"
#include "engine/threads/cancel_point.h"
#include "engine/threads/worker_threads.h"

// The list order: ascending collation of the user's language without regard to letter case,
// equal names by their bytes. The catalogue lists its names in it; the ranking orders equal
// counts by it.
namespace kerno {

// Every distinct name once, in ascending list order: the content catalogue's order. Many names
// are ordered on up to `threads` threads, in the same order.
std::vector<std::string_view> ListOrder(const NameCounter& names, const NameCollator& collator,
                                        unsigned threads = 1);
// The same for names kept in several parts, each name in one part only.
std::vector<std::string_view> ListOrder(const std::vector<const NameCounter*>& parts,
                                        const NameCollator& collator, unsigned threads);

// Sorts keyed names of both kinds into list order, in place: each kind by its keys, then the
// two merged by collating the names.
void SortListOrder(Keyed* first, Keyed* last, const NameCollator& collator);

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
  for (const Keyed* o = others; o != othersEnd;) {
    ThrowIfCancelled();
    const Keyed* const stepEnd =
        o + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(kCancelStride), othersEnd - o);
    for (; o != stepEnd; ++o) {
      texts += DecodeCp932ToUtf16(o->name());
      ends.push_back(texts.size());
    }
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
    ThrowIfCancelled();
    for (std::size_t step = 0; step < kCancelStride && ascii != asciiEnd && others != othersEnd;
         ++step) {
      if (asciiEnd - ascii > static_cast<std::ptrdiff_t>(kAhead))
        __builtin_prefetch(ascii[kAhead].name().data());
      new (out++) Out(take(otherFirst(others, ascii) ? *others++ : *ascii++));
    }
  }
  for (; ascii != asciiEnd; ++ascii) new (out++) Out(take(*ascii));
  for (; others != othersEnd; ++others) new (out++) Out(take(*others));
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
  RunOnThreads(
      threads, stop,
      [&](unsigned k) {
        MergeSorted(ascii.begin() + cutAscii[k], ascii.begin() + cutAscii[k + 1],
                    others.begin() + cutOthers[k], others.begin() + cutOthers[k + 1], collator,
                    merged + cutAscii[k] + cutOthers[k], take);
      },
      Unstarted::RunOnCaller);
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
  RunOnThreads(
      threads, stop,
      [&](unsigned p) {
        parts[p].reserve(total / threads + total / threads / 8);
        for (std::size_t i = next++; i < items; i = next++) {
          ThrowIfCancelled();
          AppendKeyed(*names[i / slices], *stores[p], parts[p], i % slices, slices);
        }
      },
      Unstarted::RunOnCaller);
  const KeyedArray ascii = SortKind(parts, true, threads);
  const KeyedArray others = SortKind(parts, false, threads);
  parts = {};  // sorted copies of all of them are held now
  MergeKinds(ascii, others, collator, threads, storage(), take);
}

}  // namespace kerno
