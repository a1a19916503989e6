#pragma once

#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/run_inputs.h"
#include "engine/run_results.h"

// What the window and kerno-batch call: the two commands of the engine.
namespace kerno {

// Runs the chosen analysis: reads the log, replaces the report file as a whole and returns
// the summary sentence. Throws RunError for a refused start or a file error; the report
// file is then exactly as it was.
RunResult RunAnalysis(const RunInputs& inputs);

// Collects the distinct content names of the log and writes them, one a line, into the
// report file (replaced as a whole). Throws RunError like RunAnalysis.
CatalogueResult RunCatalogue(const CatalogueInputs& inputs);

}  // namespace kerno
