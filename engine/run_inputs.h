#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_observer.h"
#include "search_term.h"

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

struct RunResult {
  std::string summary;  // the one-sentence result, UTF-8
};

// The content catalogue reads only the two file names.
struct CatalogueInputs {
  std::string logName;
  std::string reportName;
  unsigned jobs = 0;
  std::vector<std::string> followingLogNames;
  RunObserver* observer = nullptr;
};

struct CatalogueResult {
  // Distinct content names in ascending list order, as CP932 bytes taken from the log
  // (the main page as its display name). Front ends decode them for display but keep the
  // bytes, so that a name picked from the list finds exactly its own lines.
  std::vector<std::string> names;
};

}  // namespace kerno
