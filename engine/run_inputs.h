#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_observer.h"
#include "engine/scan/search_term.h"

namespace kerno {

enum class Analysis { SingleContent, AllContents };

// How many rows a ranking shows: the window's "TOP 10", "TOP 50" and "すべて".
enum class RowLimit { Top10, Top50, All };

// Everything one run reads from the window (or the batch command line), as a value.
struct RunInputs {
  std::string logName;     // file name as typed; UTF-8, handed to the file system unchanged
  std::string reportName;  // file name as typed
  SearchTerm exclude;      // excluded-domain text; empty excludes nothing
  SearchTerm target;       // target content of a single-content run
  Analysis analysis = Analysis::SingleContent;
  RowLimit rowLimit = RowLimit::Top50;
  unsigned jobs = 0;                           // worker threads; 0 takes every core
  std::vector<std::string> followingLogNames;  // read after logName, as one log
  RunObserver* observer = nullptr;             // progress and cancellation; may be null
};

// The content catalogue reads only the two file names.
struct CatalogueInputs {
  std::string logName;
  std::string reportName;
  unsigned jobs = 0;
  std::vector<std::string> followingLogNames;
  RunObserver* observer = nullptr;
};

}  // namespace kerno
