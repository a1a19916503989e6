#pragma once

#include "base/files/atomic_file.h"
#include "report/analysis_results.h"

// The chart of an analysis's counted lines by day and by hour of the day: one HTML page (UTF-8)
// that holds all it shows, the charts as inline SVG, with no script and nothing to fetch, made
// to be read on the screen and printed on A4.
namespace kerno {

// The page of `results`, whose times must have been counted: its heading (the analysis, the
// time span and the TOTAL as the report has them, the inputs, the zones of the stamps), the
// lines of each day from the first to the last with lines, weekends marked, then those of each
// hour of the day; the lines whose stamp cannot be read stand beside each chart as "不明".
void WriteChartPage(AtomicFile& page, const AnalysisResults& results);

}  // namespace kerno
