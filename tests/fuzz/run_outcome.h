#pragma once

#include <string>
#include <vector>

#include "engine/run_error.h"
#include "engine/run_inputs.h"
#include "engine/run_results.h"

// Runs of the engine as the fuzz targets make them: each over an earlier report, which a
// failed run must leave as it was, and each on one thread and on several, which must give the
// same bytes.
namespace kerno::fuzz {

struct Outcome {
  bool failed = false;
  RunError::Kind kind = RunError::Kind::FileError;
  std::string message;
  std::string summary;
  std::vector<std::string> names;  // the catalogue's
  std::string report;              // the report file's bytes afterwards
  bool operator==(const Outcome&) const = default;
};

// The analysis on one thread, checked to give the same on `jobs` threads.
Outcome Analyse(RunInputs inputs, unsigned jobs);

// The catalogue on one thread, checked to give the same on `jobs` threads.
Outcome Catalogue(RunSetup setup, unsigned jobs);

}  // namespace kerno::fuzz
