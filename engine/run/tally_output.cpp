#include "engine/run/tally_output.h"

namespace kerno {

void SaveTally(RunFiles& files, const TallyInputs& inputs, const LogStamps& stamps,
               std::uint64_t total, const std::vector<TallyList>& lists, const ReadMarks& marks,
               unsigned threads) {
  if (!files.savedTally) return;
  tally_format::Head head;
  head.inputs = inputs;
  head.stamps = stamps;
  head.total = total;
  head.sections.push_back({tally_format::kMarksSection, marks.Encode()});
  files.savedTally->Write([&](AtomicFile& out) { WriteTally(out, head, lists, threads); });
}

}  // namespace kerno
