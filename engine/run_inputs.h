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

// One input of a run in its place in the order: a log, or a tally that an earlier run saved,
// which counts as if that run's logs stood in its place.
struct LogSource {
  enum class Kind : std::uint8_t { Log, Tally };
  Kind kind = Kind::Log;
  std::string name;  // file name as typed; UTF-8, handed to the file system unchanged

  static LogSource Log(std::string name) { return {Kind::Log, std::move(name)}; }
  static LogSource Tally(std::string name) { return {Kind::Tally, std::move(name)}; }
  bool operator==(const LogSource&) const = default;
};

// A run's sources, read in this order as one log.
using LogSources = std::vector<LogSource>;

// Everything one run reads from the window (or the batch command line), as a value.
struct RunInputs {
  LogSources sources;         // when empty, the run reads the one log `logName`
  std::string logName;        // a run of one log (the window's); empty when `sources` is set
  std::string reportName;     // file name as typed; may be empty when another output is made
  std::string jsonName;       // where the run's results go as JSON; empty writes none
  std::string saveTallyName;  // where the run's tally is saved; empty saves none
  SearchTerm exclude;         // excluded-domain text; empty excludes nothing
  SearchTerm target;          // target content of a single-content run
  Analysis analysis = Analysis::SingleContent;
  RowLimit rowLimit = RowLimit::Top50;
  unsigned jobs = 0;                // worker threads; 0 takes every core
  RunObserver* observer = nullptr;  // progress and cancellation; may be null
};

// The content catalogue reads only the file names.
struct CatalogueInputs {
  LogSources sources;
  std::string logName;
  std::string reportName;
  std::string jsonName;
  std::string saveTallyName;
  unsigned jobs = 0;
  RunObserver* observer = nullptr;
};

// The sources a run reads: its list, or its one log.
template <class Inputs>
LogSources SourcesOf(const Inputs& inputs) {
  if (!inputs.sources.empty()) return inputs.sources;
  return {LogSource::Log(inputs.logName)};
}

}  // namespace kerno
