#pragma once

#include <vector>

#include "base/files/atomic_file.h"
#include "engine/count/name_counter.h"
#include "engine/tally/tally_format.h"

namespace kerno {

// One list of a tally as a run holds it: the parts of its counter, each name in one part.
using TallyList = std::vector<const NameCounter*>;

// Writes the tally of `head` and `lists` (one for each list of the head's kind, in their
// order) into `out`, made on up to `threads` threads; the head's name counts are taken from
// the lists. `out` is committed by the caller. A failed write throws std::system_error.
void WriteTally(AtomicFile& out, tally_format::Head head, const std::vector<TallyList>& lists,
                unsigned threads);

}  // namespace kerno
