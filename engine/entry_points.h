#pragma once

#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/run_inputs.h"
#include "engine/run_results.h"

// What the window and kerno-batch call: the two commands of the engine.
namespace kerno {

// Runs the chosen analysis: reads the sources (logs and saved tallies) in their order as one
// log, replaces the report file as a whole and the saved tally, when one is asked for, and
// returns the summary sentence. Throws RunError for a refused start or a file error; the
// outputs are then exactly as they were.
RunResult RunAnalysis(const RunInputs& inputs);

// Collects the distinct content names of the sources and writes them, one a line, into the
// report file (replaced as a whole), and saves them as a tally when asked. Throws RunError
// like RunAnalysis.
CatalogueResult RunCatalogue(const RunSetup& setup);

}  // namespace kerno
