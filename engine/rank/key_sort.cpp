#include "engine/rank/key_sort.h"

#include <algorithm>

#include "engine/rank/sort_in_steps.h"
#include "engine/threads/cancel_point.h"

namespace kerno {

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
      SortInSteps(first, last, [](const Keyed& a, const Keyed& b) { return a.word < b.word; });
    Keyed* largestFirst = nullptr;
    Keyed* largestLast = nullptr;
    const Keyed* asked = first;
    for (Keyed* run = first; run != last;) {
      // Many small runs take as long as a large one: the run is asked between some of them.
      if (static_cast<std::size_t>(run - asked) >= kCancelStride) {
        ThrowIfCancelled();
        asked = run;
      }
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

Keyed* SortKinds(Keyed* first, Keyed* last) {
  Keyed* const others = std::partition(first, last, [](const Keyed& k) { return k.ascii(); });
  SortByKey(first, others, 0);
  SortByKey(others, last, 0);
  return others;
}

}  // namespace kerno
