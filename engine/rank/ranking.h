#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/count/name_counter.h"
#include "engine/rank/name_collator.h"
#include "engine/rank/ranked_row.h"
#include "engine/run_inputs.h"

namespace kerno {

// The rows of a ranking in the order they are shown: descending count, and among equal
// counts descending list order of the names (NameCollator). At most 10 or 50 entries for
// those limits; only the entries that can be shown are collated.
std::vector<RankedRow> RankRows(const NameCounter& names, const NameCollator& collator,
                                RowLimit limit);
// The same for names counted in several parts, each name in one part only (the workers' parts of a
// count), looked through on up to `threads` threads.
std::vector<RankedRow> RankRows(const std::vector<const NameCounter*>& parts,
                                const NameCollator& collator, RowLimit limit, unsigned threads);

}  // namespace kerno
