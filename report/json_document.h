#pragma once

#include <string_view>
#include <vector>

#include "base/files/atomic_file.h"
#include "engine/run_inputs.h"
#include "report/analysis_results.h"

// A run's results as one JSON document (RFC 8259, UTF-8), for scripts and dashboards: made from
// the same results as the report's rows. docs/json.md describes its members.
namespace kerno {

// The document of an analysis: the version, the analysis and its inputs, the stamps, the
// summary sentence and the rankings in their order. Long lists are made on up to `threads`
// threads.
void WriteAnalysisJson(AtomicFile& file, const AnalysisResults& results, unsigned threads);

// The document of a catalogue: the version, its sources and the names in catalogue order.
void WriteCatalogueJson(AtomicFile& file, const LogSources& sources,
                        const std::vector<std::string_view>& names, unsigned threads);

}  // namespace kerno
