#pragma once

#include "engine/run_inputs.h"
#include "engine/run_results.h"

namespace kerno {

// The two analyses behind RunAnalysis, once the report's name has passed its guard.
RunResult SingleContentRun(const RunInputs& inputs);
RunResult AllContentsRun(const RunInputs& inputs);

}  // namespace kerno
