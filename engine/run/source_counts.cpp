/*
 * Sums used around CountSources: the run's overflow-checked total, and the log bytes against which
 * progress is measured.
 */
#include "engine/run/source_counts.h"

namespace kerno {

std::uint64_t RunTotal(const SourceTotals& totals, std::uint64_t scanned) {
  std::uint64_t total = 0;
  if (__builtin_add_overflow(totals.savedTotal, scanned, &total))
    ThrowTallyReadError(totals.lastTally, kTallyTooLarge);
  return total;
}

std::uint64_t LogBytes(const std::vector<const LogFile*>& logs) {
  std::uint64_t bytes = 0;
  // A pipe's st_size does not tell how much will come through it, so it adds 0.
  for (const LogFile* log : logs)
    if (log->IsRegular()) bytes += static_cast<std::uint64_t>(log->status().st_size);
  return bytes;
}

}  // namespace kerno
