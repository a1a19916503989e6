#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/atomic_file.h"
#include "base/files/file_lock.h"
#include "engine/read/log_file.h"
#include "engine/run_inputs.h"
#include "engine/tally/read_marks.h"
#include "engine/tally/tally_file.h"
#include "engine/tally/tally_inputs.h"

namespace kerno {

// The sources of a run in their order come in stretches: the logs between two saved tallies,
// read in one pass, and each saved tally on its own.
struct SourceStretch {
  std::vector<const LogFile*> logs;  // empty for a tally
  TallyFile* tally = nullptr;
};

// An output of a run, written into a temporary file beside it and put in place by Commit().
// Failures throw RunError with the report-write message and the output's name.
class RunOutput {
 public:
  explicit RunOutput(const std::string& name);
  const std::string& name() const { return name_; }
  // Writes through `write`.
  void Write(const std::function<void(AtomicFile&)>& write);
  // Makes the written output whole and durable; only its rename is then left to Commit().
  void Complete();
  void Commit();
  // Forgets what was written, so that the output can be written again (AtomicFile::StartOver).
  bool StartOver();
  // Gives back the file that Commit() replaced (AtomicFile::ReleaseReplaced).
  void ReleaseReplaced();

 private:
  std::string name_;
  AtomicFile file_;
};

// The files of one run: its logs, opened for reading (a rotated log's siblings found first),
// its saved tallies, opened and their heads checked against the run's inputs, and the
// replacements of its outputs (the report, the JSON of its results, the chart of its times, the
// tally it saves or keeps), prepared beside them. No output may be one of the logs or another
// output, nor the report, the JSON or the chart one of the tallies; the saved tally may replace one
// that the run reads. Before anything is opened, the run takes the lock of the tally it saves or
// keeps, and of the one a new kept tally starts from, waiting for another run that holds one (its
// observer told) or failing at once. A kept tally that exists is the run's first source; one that
// does not starts from the read marks of `keep.after`, when that exists. Throws RunError with the
// user's message.
struct RunFiles {
  std::vector<FileLock> locks;         // held until everything else is closed
  bool keeps = false;                  // whether the run counts only what the marks do not cover
  ReadMarks startMarks;                // a new kept tally's, from the one it starts after
  std::optional<ReadMarks> keptMarks;  // those of the kept tally as it was, when it existed
  std::vector<std::unique_ptr<LogFile>> logFiles;
  std::vector<std::unique_ptr<TallyFile>> tallyFiles;
  std::vector<const LogFile*> logs;      // every log, in its order
  std::vector<SourceStretch> stretches;  // every source, in its order
  std::optional<RunOutput> report;       // none when the run writes no report
  std::optional<RunOutput> json;         // none when it writes no JSON
  std::optional<RunOutput> chart;        // none when it draws no chart
  std::optional<RunOutput> savedTally;   // none when it saves no tally

  RunFiles(const RunSetup& setup, const TallyInputs& inputs);

  // Writes the report through `writeReport`, the JSON through `writeJson` and the chart through
  // `writeChart`, those of them that the run makes, each on a thread of its own, and completes
  // them: made from the same results, they wait for the disk side by side.
  void WriteBeside(const std::function<void(AtomicFile&)>& writeReport,
                   const std::function<void(AtomicFile&)>& writeJson,
                   const std::function<void(AtomicFile&)>& writeChart = {});

  // Puts the outputs in place once every one of them is complete, so that a failure to write
  // any of them replaces none: the report, then the JSON, then the chart, then the tally. Only a
  // rename that fails after another succeeded leaves the earlier outputs replaced and the later
  // not; a tally that then fails to replace its earlier one leaves that one, from which a
  // repeated run counts everything again. A stop asked for before the first rename keeps them all.
  // The error of a rename after another names the outputs left as they were.
  void Commit();

  // Leaves the kept tally as it is: the run counted nothing new into it.
  void KeepTallyAsItIs() { savedTally.reset(); }

  // Makes the files ready for the run to start over: the logs and saved tallies to be read
  // again from their start, the outputs empty. False when it cannot: a source is a pipe or a
  // device, or an output has sent bytes to one.
  bool StartOver();
};

// Throws RunError with the report-write message for the output `name`.
[[noreturn]] void ThrowReportError(const std::string& name, const std::string& reason);

}  // namespace kerno
