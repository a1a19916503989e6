#pragma once

#include <cstddef>

#include "engine/rank/keyed_name.h"

namespace kerno {

// Sorts keyed names of one kind by key and then by name, where all keys agree before
// `depth` and `word` holds their bytes at `depth`. Names with a common beginning (a script
// and its query strings) have long keys in common, and comparing whole keys would fetch each
// key from memory again and again; here the sort works on the cached words and reads each
// key once for every 8 bytes that it shares with others. Small groups are sorted by whole
// keys. The largest group is sorted by the loop instead of a call, so that the depth of
// calls stays logarithmic.
void SortByKey(Keyed* first, Keyed* last, std::size_t depth);

// Puts the ASCII names first and sorts each kind by its keys; returns where the others start.
Keyed* SortKinds(Keyed* first, Keyed* last);

}  // namespace kerno
