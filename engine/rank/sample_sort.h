#pragma once

#include <vector>

#include "engine/rank/keyed_name.h"

namespace kerno {

// The names of one kind from all parts, sorted by key on `threads` threads (a sample sort):
// splitter names taken from a sample cut the keys into ranges, each part's names are spread
// over the ranges in parallel, and each range is sorted on a thread of its own. The ranges
// follow one another in key order, so nothing is left to merge.
KeyedArray SortKind(const std::vector<std::vector<Keyed>>& parts, bool ascii, unsigned threads);

}  // namespace kerno
