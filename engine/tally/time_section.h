#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/count/time_counts.h"

// The days-and-hours section of a saved tally (docs/tally-format.md): a run's counted lines by
// day, zone and hour of the day, and those of unknown time, so that tallies add up to the
// times of one run over all their logs.
namespace kerno::tally_format {

// The section's bytes: the unknown lines (8 bytes), the number of days (8 bytes), then for each
// day in ascending order of date and zone its year (2 bytes), month and day (a byte each), its
// zone as the stamps write it (5 bytes) and its 24 hours' counts as variable-length numbers.
std::string EncodeTimes(const TimeCounts& times);

// The times of a section's bytes, or nothing when they do not hold them as EncodeTimes makes
// them: sizes past the end, a date or zone that no stamp can write, days out of order or twice,
// a day without lines, bytes left over, or counts that do not add up to `total`, the tally's.
// The days are counted against the bytes before room is made for them.
std::optional<TimeCounts> DecodeTimes(std::string_view bytes, std::uint64_t total);

}  // namespace kerno::tally_format
