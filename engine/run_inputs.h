#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_observer.h"
#include "engine/search_term.h"

namespace kerno {

enum class Analysis { SingleContent, AllContents };

// How many rows a ranking shows: the window's "TOP 10", "TOP 50" and "すべて".
enum class RowLimit { Top10, Top50, All };

// One input of a run in its place in the order: a log, a tally that an earlier run saved,
// which counts as if that run's logs stood in its place, or a log with the logs a rotation made
// of it, oldest first (RotatedLogs), as many logs.
struct LogSource {
  enum class Kind : std::uint8_t { Log, Tally, Rotated };
  Kind kind = Kind::Log;
  std::string name;  // file name as typed; UTF-8, handed to the file system unchanged

  static LogSource Log(std::string name) { return {Kind::Log, std::move(name)}; }
  static LogSource Tally(std::string name) { return {Kind::Tally, std::move(name)}; }
  static LogSource Rotated(std::string name) { return {Kind::Rotated, std::move(name)}; }
  bool operator==(const LogSource&) const = default;
};

// A run's sources, read in this order as one log.
using LogSources = std::vector<LogSource>;

// The names of a run's outputs, as typed (UTF-8, handed to the file system unchanged); an empty
// name asks for no such output.
struct OutputNames {
  std::string report{};      // the report, or the catalogue's list
  std::string json{};        // the run's results as JSON
  std::string savedTally{};  // the run's counts, saved as a tally
  std::string chart{};       // an analysis's counted lines by day and hour, as a page

  bool empty() const {
    return report.empty() && json.empty() && savedTally.empty() && chart.empty();
  }
  bool operator==(const OutputNames&) const = default;
};

// A tally that runs keep from one to the next: read when it exists and replaced by the run's,
// whose read marks let each run count only the text of its logs that none before it counted,
// so that the same command, run at any time and as often as wanted, counts every line once.
struct KeptTally {
  std::string name{};   // empty: the run keeps no tally
  std::string after{};  // a kept tally that does not exist yet starts from this one's marks
  bool operator==(const KeptTally&) const = default;
};

// What every command of the engine reads and writes, and how it runs: the content catalogue
// needs nothing more.
struct RunSetup {
  LogSources sources{};             // read in this order as one log
  OutputNames outputs{};            // at least one of them named (or a kept tally)
  unsigned jobs = 0;                // worker threads; 0 takes every core
  RunObserver* observer = nullptr;  // progress and cancellation; may be null
  KeptTally keep{};
  // Whether a tally that another run is replacing (the kept or saved one) is waited for, or
  // the run fails at once.
  bool waitForTally = true;
};

// Everything one analysis reads from the window (or the batch command line), as a value.
struct RunInputs {
  RunSetup setup;
  SearchTerm exclude;  // excluded-domain text; empty excludes nothing
  SearchTerm target;   // target content of a single-content run
  Analysis analysis = Analysis::SingleContent;
  RowLimit rowLimit = RowLimit::Top50;
};

}  // namespace kerno
