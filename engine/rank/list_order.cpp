/*
 * Turns counted names into a list in collation order, as views into the counters, which must
 * therefore outlive the list unchanged. A few names with a long one are compared directly, larger
 * jobs may go to several threads, and the rest are keyed and sorted on one. Keys compare only
 * within their kind, so each kind is sorted alone and the two runs are then merged.
 */
#include "engine/rank/list_order.h"

#include <algorithm>

namespace kerno {

void SortListOrder(Keyed* first, Keyed* last, const NameCollator& collator) {
  Keyed* const others = SortKinds(first, last);
  // With one kind absent, SortKinds has already ordered the whole range, and the second array is
  // saved.
  if (first == others || others == last) return;
  const KeyedArray merged(static_cast<std::size_t>(last - first));
  MergeSorted(first, others, others, last, collator, merged.begin(),
              [](const Keyed& k) -> const Keyed& { return k; });
  std::copy(merged.begin(), merged.end(), first);
}

std::vector<std::string_view> ListOrder(const NameCounter& names, const NameCollator& collator,
                                        unsigned threads) {
  return ListOrder(std::vector<const NameCounter*>{&names}, collator, threads);
}

std::vector<std::string_view> ListOrder(const std::vector<const NameCounter*>& parts,
                                        const NameCollator& collator, unsigned threads) {
  if (OrderedWithoutKeys(parts)) {
    std::vector<std::string_view> order;
    for (const NameCounter* part : parts)
      part->ForEach([&](std::string_view name, std::uint64_t) { order.push_back(name); });
    std::sort(order.begin(), order.end(),
              [&](std::string_view a, std::string_view b) { return collator.Less(a, b); });
    return order;
  }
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
  // Must live until the merge ends, since each Keyed only views its key here. Below 50,000 names
  // no key is of the ASCII kind, so `others` equals `first` and the merge gets one empty run.
  KeyStore keys(collator, total);
  std::vector<Keyed> all;
  all.reserve(total);
  for (const NameCounter* part : parts) AppendKeyedInSteps(*part, keys, all);
  Keyed* const first = all.data();
  Keyed* const last = first + all.size();
  Keyed* const others = SortKinds(first, last);
  std::vector<std::string_view> order(all.size());
  MergeSorted(first, others, others, last, collator, order.data(),
              [](const Keyed& k) { return k.name(); });
  return order;
}

}  // namespace kerno
