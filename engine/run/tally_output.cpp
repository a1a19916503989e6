/*
 * Gathers what describes the run into a head, then writes it with the lists through the
 * saved-tally output's callback.
 */
#include "engine/run/tally_output.h"

#include "engine/tally/time_section.h"

namespace kerno {

void SaveTally(RunFiles& files, const TallyInputs& inputs, const LogStamps& stamps,
               std::uint64_t total, const std::vector<TallyList>& lists, const ReadMarks& marks,
               const TimeCounts* times, unsigned threads) {
  if (!files.savedTally) return;
  tally_format::Head head;
  head.inputs = inputs;
  head.stamps = stamps;
  head.total = total;
  head.sections.push_back({tally_format::kMarksSection, marks.Encode()});
  // Without times the section is left out altogether, so a catalogue's tally holds no empty days
  // section.
  if (times != nullptr)
    head.sections.push_back({tally_format::kDaysSection, tally_format::EncodeTimes(*times)});
  files.savedTally->Write([&](AtomicFile& out) { WriteTally(out, head, lists, threads); });
}

}  // namespace kerno
