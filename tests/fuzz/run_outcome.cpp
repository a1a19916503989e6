/*
 * Makes each run twice over the same report path, on one thread and then on `jobs`, and returns
 * the first outcome once both agree in every field. Attempt puts the earlier report in place
 * before each run and reads the file back after it, failed or not.
 */
#include "tests/fuzz/run_outcome.h"

#include "engine/entry_points.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_files.h"

namespace kerno::fuzz {

namespace {

constexpr std::string_view kEarlierReport = "an earlier report\r\n";

template <class Run>
Outcome Attempt(const std::string& reportName, Run&& run) {
  // WriteScratchFile takes a name within the scratch folder, so the report path must point
  // straight into that folder for the read below to find the same file.
  WriteScratchFile(reportName.substr(reportName.rfind('/') + 1), kEarlierReport);
  Outcome outcome;
  try {
    run(outcome);
  } catch (const RunError& e) {
    outcome.failed = true;
    outcome.kind = e.kind();
    outcome.message = e.what();
  }
  Require(ReadWholeFile(reportName, outcome.report), "the report file is gone");
  if (outcome.failed)
    Require(outcome.report == kEarlierReport, "a failed run changed the earlier report",
            outcome.message);
  return outcome;
}

}  // namespace

// `inputs` is a copy, so setting its jobs leaves the caller's value alone.
Outcome Analyse(RunInputs inputs, unsigned jobs) {
  auto once = [&](unsigned j) {
    inputs.setup.jobs = j;
    return Attempt(inputs.setup.outputs.report,
                   [&](Outcome& o) { o.summary = RunAnalysis(inputs).summary; });
  };
  const Outcome one = once(1);
  Require(once(jobs) == one, "a run on several threads differs from the run on one",
          std::to_string(jobs) + " jobs");
  return one;
}

Outcome Catalogue(RunSetup setup, unsigned jobs) {
  auto once = [&](unsigned j) {
    setup.jobs = j;
    return Attempt(setup.outputs.report, [&](Outcome& o) { o.names = RunCatalogue(setup).names; });
  };
  const Outcome one = once(1);
  Require(once(jobs) == one, "a catalogue on several threads differs from the one on one",
          std::to_string(jobs) + " jobs");
  return one;
}

}  // namespace kerno::fuzz
