#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line_scan.h"
#include "log_pass.h"
#include "log_reader.h"
#include "ranked_tally.h"
#include "report_file.h"
#include "search_term.h"

// What the two analyses and the catalogue share: their files, their terms and the summary.
namespace kerno {

// The CP932 bytes of the main page's display name " メインページ".
const std::string& MainPageNameBytes();

// Gives the memory that the workers' buffers and tables left free back to the system. What a
// worker frees stays with its own allocator arena, and across many workers that came to tens
// of megabytes still counted as the process's, just before the ranking needs memory of its own.
void ReturnFreedMemory();

// The excluded text as the scan takes it: a text that can match no line excludes nothing.
std::string_view ExcludeBytes(const SearchTerm& exclude);

// Opens the log files, refuses a report that is one of them, and prepares the report's
// replacement; throws RunError with the user's message.
struct RunFiles {
  std::vector<std::unique_ptr<LogFile>> logFiles;
  std::vector<const LogFile*> logs;
  ReportFile report;
  RunFiles(const std::string& logName, const std::vector<std::string>& followingLogNames,
           const std::string& reportName);
};

// Writes the report through `write` and commits it, turning any failed write into the
// report-write message.
void WriteReport(RunFiles& files, const std::string& reportName,
                 const std::function<void(ReportFile&)>& write);

// An analysis's report: the heading block with its analysis line, then what `body` writes
// (the tables), then the footer; committed as in WriteReport.
void WriteAnalysisReport(RunFiles& files, const std::string& reportName, const LogStamps& stamps,
                         const std::string& analysisLine,
                         const std::function<void(ReportFile&)>& body);

// One ranked table: its head with the header cells line, a row per entry made by rowLine
// from the rank and the shown entry, and the line that closes it.
using RowLine = std::string (*)(std::uint64_t rank, std::string_view shownEntry);
void WriteRankedTable(ReportFile& report, const std::string& headerCells,
                      const std::vector<TallyEntry>& entries, std::string_view fragment,
                      std::string_view tail, RowLine rowLine);

// "<first> から <last> の間でTOTALで  <count> 件のアクセスがありました。" in UTF-8.
std::string SummaryText(const LogStamps& stamps, std::uint64_t count);

struct RunInputs;
struct RunResult;
RunResult SingleContentRun(const RunInputs& inputs);
RunResult AllContentsRun(const RunInputs& inputs);

}  // namespace kerno
