#pragma once

#include "engine/count/name_counter.h"

namespace kerno {

// Adds every count of `from` to `into`.
void MergeCounts(NameCounter& into, const NameCounter& from);
// The same, for a counter that is not needed afterwards: the larger of the two tables is
// kept and the smaller merged into it, and `from` is left empty, its memory released.
void MergeCounts(NameCounter& into, NameCounter&& from);

}  // namespace kerno
