#include "engine/entry_points.h"

#include "engine/run/analysis_runs.h"
#include "engine/threads/cancel_point.h"

namespace kerno {

RunResult RunAnalysis(const RunInputs& inputs) {
  // A report name of blanks only is not empty: it passes here and fails as a file name. A run
  // that writes its results as JSON or saves its tally may write no report.
  if (inputs.setup.outputs.empty() && inputs.setup.keep.name.empty())
    throw RunError(RunError::Kind::MissingName, kNoReportName);
  const CancelScope scope(inputs.setup.observer);
  return inputs.analysis == Analysis::SingleContent ? SingleContentRun(inputs)
                                                    : AllContentsRun(inputs);
}

}  // namespace kerno
