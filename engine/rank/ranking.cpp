#include "engine/rank/ranking.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <string>
#include <utility>

#include "base/contract.h"
#include "engine/rank/keyed_name.h"
#include "engine/rank/list_order.h"
#include "engine/rank/sort_in_steps.h"
#include "engine/threads/cancel_point.h"
#include "engine/threads/worker_threads.h"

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

template <class Range>
std::vector<RankedRow> Entries(const Range& keyed) {
  std::vector<RankedRow> entries;
  entries.reserve(keyed.size());
  for (const Keyed& k : keyed) entries.push_back(RankedRow{k.name(), k.count});
  return entries;
}

std::vector<RankedRow> FullRanking(const std::vector<const NameCounter*>& parts,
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
    StableSortInSteps(all.begin(), all.end(),
                      [](const Keyed& a, const Keyed& b) { return a.count > b.count; });
    return Entries(all);
  }
  KeyStore keys(collator, total);
  std::vector<Keyed> all;
  all.reserve(total);
  for (const NameCounter* part : parts) AppendKeyedInSteps(*part, keys, all);
  SortInSteps(all.data(), all.data() + all.size(),
              [](const Keyed& a, const Keyed& b) { return a.count > b.count; });
  Keyed* const last = all.data() + all.size();
  const Keyed* asked = all.data();
  for (Keyed* run = all.data(); run != last;) {
    if (static_cast<std::size_t>(run - asked) >= kCancelStride) {
      ThrowIfCancelled();
      asked = run;
    }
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
  RunOnThreads(
      used, stop,
      [&](unsigned) {
        for (std::size_t i = next++; i < count && !stop; i = next++) {
          ThrowIfCancelled();
          work(i);
        }
      },
      Unstarted::RunOnCaller);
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
std::vector<RankedRow> TopRanking(const std::vector<const NameCounter*>& parts,
                                  const NameCollator& collator, std::size_t rows,
                                  unsigned threads) {
  std::vector<std::vector<std::uint64_t>> highest(parts.size());
  ForEachOnThreads(parts.size(), threads,
                   [&](std::size_t i) { highest[i] = HighestCounts(*parts[i], rows); });
  std::vector<std::uint64_t> counts;
  for (const auto& h : highest) counts.insert(counts.end(), h.begin(), h.end());
  std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(rows - 1),
                   counts.end(), std::greater<>());
  KERNO_ASSERT(rows >= 1 && counts.size() >= rows);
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
    // One walk for both: the names above the lowest count are shown, those at it compete. A
    // slice of the table at a time: every name may have to be keyed.
    const auto atOrAboveLowest = [&](std::uint64_t count) { return count >= lowest; };
    const auto take = [&](std::string_view name, std::uint64_t count) {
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
    };
    const std::size_t slices = parts[i]->size() / kCancelStride + 1;
    for (std::size_t slice = 0; slice < slices; ++slice) {
      ThrowIfCancelled();
      ForEachWanted(*parts[i], atOrAboveLowest, take, slice, slices);
    }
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

// Few names, one of them long, ordered by collating them two at a time.
std::vector<RankedRow> ComparedRanking(const std::vector<const NameCounter*>& parts,
                                       const NameCollator& collator, std::size_t rows) {
  std::vector<RankedRow> entries;
  for (const NameCounter* part : parts)
    part->ForEach([&](std::string_view name, std::uint64_t count) {
      entries.push_back(RankedRow{name, count});
    });
  std::sort(entries.begin(), entries.end(), [&](const RankedRow& a, const RankedRow& b) {
    return a.count != b.count ? a.count > b.count : collator.Less(b.name, a.name);
  });
  if (entries.size() > rows) entries.resize(rows);
  return entries;
}

}  // namespace

std::vector<RankedRow> RankRows(const NameCounter& names, const NameCollator& collator,
                                RowLimit limit) {
  return RankRows(std::vector<const NameCounter*>{&names}, collator, limit, 1);
}

std::vector<RankedRow> RankRows(const std::vector<const NameCounter*>& parts,
                                const NameCollator& collator, RowLimit limit, unsigned threads) {
  const std::size_t rows = RowsShown(limit);
  if (OrderedWithoutKeys(parts)) return ComparedRanking(parts, collator, rows);
  if (NameCount(parts) <= rows) return FullRanking(parts, collator, threads);
  return TopRanking(parts, collator, rows, threads);
}

}  // namespace kerno
