#pragma once

#include <cstdint>
#include <vector>

#include "engine/count/time_counts.h"
#include "engine/run/run_files.h"
#include "engine/scan/log_stamps.h"
#include "engine/tally/read_marks.h"
#include "engine/tally/tally_inputs.h"
#include "engine/tally/tally_writer.h"

namespace kerno {

// Writes the run's tally, its counts, its read marks and the times of an analysis's counted
// lines (`times`; null for the catalogue, which has none), into its saved-tally output, when it
// has one, on up to `threads` threads; RunFiles::Commit() puts it in place.
void SaveTally(RunFiles& files, const TallyInputs& inputs, const LogStamps& stamps,
               std::uint64_t total, const std::vector<TallyList>& lists, const ReadMarks& marks,
               const TimeCounts* times, unsigned threads);

}  // namespace kerno
