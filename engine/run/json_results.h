#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/atomic_file.h"
#include "engine/rank/ranking.h"
#include "engine/run_inputs.h"
#include "engine/scan/log_stamps.h"

// A run's results as one JSON document (RFC 8259, UTF-8), for scripts and dashboards: made from
// the same entries as the report's rows, after the scan. docs/json.md describes its members.
namespace kerno {

// One ranking of an analysis: its member's name ("contents" or "hosts"), its TOTAL and its
// rows in the order the report shows them, under the same row limit.
struct JsonRanking {
  std::string_view key;
  std::uint64_t total = 0;
  const std::vector<RankedRow>* rows = nullptr;
};

// The document of an analysis: the version, the analysis and its inputs, the stamps, the
// summary sentence and the rankings in their order. Long lists are made on up to `threads`
// threads.
void WriteAnalysisJson(AtomicFile& out, const RunInputs& inputs, const LogStamps& stamps,
                       const std::string& summary, const std::vector<JsonRanking>& rankings,
                       unsigned threads);

// The document of a catalogue: the version, its sources and the names in catalogue order.
void WriteCatalogueJson(AtomicFile& out, const CatalogueInputs& inputs,
                        const std::vector<std::string_view>& names, unsigned threads);

}  // namespace kerno
