#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "name_collator.h"
#include "name_counter.h"
#include "run_inputs.h"

namespace kerno {

struct TallyEntry {
  std::string_view name;  // raw CP932 bytes, viewing into the counter
  std::uint64_t count = 0;
};

// The rows of a ranking in the order they are shown: descending count, and among equal
// counts descending list order of the names (NameCollator). At most 10 or 50 entries for
// those limits; only the entries that can be shown are collated.
std::vector<TallyEntry> BuildTally(const NameCounter& names, const NameCollator& collator,
                                   RowLimit limit);
// The same for names counted in several parts, each name in one part only (the workers' parts of a
// count), looked through on up to `threads` threads.
std::vector<TallyEntry> BuildTally(const std::vector<const NameCounter*>& parts,
                                   const NameCollator& collator, RowLimit limit, unsigned threads);

// The threads worth starting, at most `threads`, for work on `names` distinct names: a thread
// for fewer than a few thousand costs more than it saves.
unsigned UsefulThreads(std::size_t names, unsigned threads);

// Writes one row per entry, ranks from 1: writeRow(rank, shownEntry) where the shown entry is
// the BlankDecimal count, the fragment, the HTML-escaped name and the tail.
void WalkTally(const std::vector<TallyEntry>& entries, std::string_view fragment,
               std::string_view tail,
               const std::function<void(std::uint64_t rank, const std::string& shown)>& writeRow);

// Every distinct name once, in ascending list order: the content catalogue's order. Many names
// are ordered on up to `threads` threads, in the same order.
std::vector<std::string_view> ListOrder(const NameCounter& names, const NameCollator& collator,
                                        unsigned threads = 1);
// The same for names kept in several parts, each name in one part only.
std::vector<std::string_view> ListOrder(const std::vector<const NameCounter*>& parts,
                                        const NameCollator& collator, unsigned threads);

}  // namespace kerno
