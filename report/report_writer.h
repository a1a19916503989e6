#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/atomic_file.h"
#include "engine/rank/ranked_row.h"
#include "report/analysis_results.h"
#include "report/report_lines.h"

// What turns a run's results into the report file, line by line: an analysis's HTML report, or
// the catalogue's list of names.
namespace kerno {

// A name longer than this is written a piece of this size at a time, not made into a line whole
// first: the line and the file's buffer would each hold another copy of it.
inline constexpr std::size_t kWrittenInPieces = std::size_t{1} << 16;

// An analysis's report: the heading block with its analysis line, its tables (one for the
// single-content analysis, the contents' and the hosts' for all contents) and the footer.
void WriteAnalysisReport(AtomicFile& report, const AnalysisResults& results);

// One ranked table: its head with the header cells line, a row in `form` for each entry with
// its rank from 1, and the line that closes it.
void WriteRankedTable(AtomicFile& report, const std::string& headerCells,
                      const std::vector<RankedRow>& entries, const report_lines::RowForm& form);

// The catalogue's list: one line a name, in the order given, made on up to `threads` threads.
void WriteCatalogueReport(AtomicFile& report, const std::vector<std::string_view>& names,
                          unsigned threads);

}  // namespace kerno
