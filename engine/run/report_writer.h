#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/files/atomic_file.h"
#include "engine/rank/ranking.h"
#include "engine/scan/log_stamps.h"
#include "report/report_lines.h"

// What turns a run's results into the report file: the one place that writes its lines.
namespace kerno {

// A name longer than this is written a piece of this size at a time, not made into a line whole
// first: the line and the file's buffer would each hold another copy of it.
inline constexpr std::size_t kWrittenInPieces = std::size_t{1} << 16;

// An analysis's report: the heading block with its analysis line, then what `body` writes
// (the tables), then the footer.
void WriteAnalysisReport(AtomicFile& report, const LogStamps& stamps,
                         const std::string& analysisLine,
                         const std::function<void(AtomicFile&)>& body);

// One ranked table: its head with the header cells line, a row in `form` for each entry with
// its rank from 1, and the line that closes it.
void WriteRankedTable(AtomicFile& report, const std::string& headerCells,
                      const std::vector<RankedRow>& entries, const report_lines::RowForm& form);

}  // namespace kerno
