#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/count/time_counts.h"
#include "engine/rank/ranked_row.h"
#include "engine/run_inputs.h"
#include "engine/scan/log_stamps.h"

// What an analysis hands the printers once it has counted and ranked: plain values, from which
// the report and the JSON document are made alike.
namespace kerno {

// One ranking: its member in the JSON ("contents" or "hosts") and its rows in the order they
// are shown, under the run's row limit.
struct Ranking {
  std::string_view key;
  const std::vector<RankedRow>* rows = nullptr;
};

struct AnalysisResults {
  const RunInputs* inputs = nullptr;
  bool mainPage = false;    // the target is the main page
  LogStamps stamps;         // of the first and the last line counted over
  std::uint64_t total = 0;  // the lines (one content) or requests (all contents) counted
  std::string summary;      // the one-sentence result
  std::vector<Ranking> rankings;
  const TimeCounts* times = nullptr;  // when the counted lines were written, where it is shown
};

}  // namespace kerno
