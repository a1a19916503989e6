/*
 * Writes the report's lines in order straight into the file it is handed, keeping nothing between
 * calls; `body` can call WriteRankedTable on that same file to place tables between heading and
 * footer.
 */
#include "engine/run/report_writer.h"

#include <string>

#include "report/html_escape.h"

namespace kerno {

void WriteAnalysisReport(AtomicFile& report, const LogStamps& stamps,
                         const std::string& analysisLine,
                         const std::function<void(AtomicFile&)>& body) {
  namespace lines = report_lines;
  report.WriteLine(lines::DocumentStart());
  report.WriteLine(lines::Title());
  report.WriteLine(lines::DateSpan(stamps.first, stamps.last));
  report.WriteLine(analysisLine);
  report.WriteLine(lines::ClosingTitle());
  // An empty function throws std::bad_function_call here, after the heading has been written.
  body(report);
  report.WriteLine(lines::FooterTable());
  report.WriteLine(lines::FooterBody());
}

void WriteRankedTable(AtomicFile& report, const std::string& headerCells,
                      const std::vector<RankedRow>& entries, const report_lines::RowForm& form) {
  namespace lines = report_lines;
  report.WriteLine(lines::TableStart());
  report.WriteLine(lines::RowStart());
  report.WriteLine(headerCells);
  report.WriteLine(lines::RowEnd());
  std::uint64_t rank = 0;
  for (const RankedRow& entry : entries) {
    // Raised before the branch, so the `continue` of a short name skips no rank; equal counts
    // still get successive ranks.
    ++rank;
    if (entry.name.size() <= kWrittenInPieces) {
      report.WriteLine(lines::RowLine(form, rank, entry.count, entry.name));
      continue;
    }
    // A long name is escaped and written a piece at a time, never made into a line whole.
    report.WriteLines(lines::RowLineStart(form, rank, entry.count));
    std::string piece;
    // A name of 150000 bytes takes three rounds, from 0, 65536 and 131072; substr cuts the last to
    // the 18928 bytes left.
    for (std::size_t at = 0; at < entry.name.size(); at += kWrittenInPieces) {
      piece.clear();
      AppendHtmlEscaped(piece, entry.name.substr(at, kWrittenInPieces));
      report.WriteLines(piece);
    }
    report.WriteLine(form.rowEnd);
  }
  report.WriteLine(lines::TableEnd());
}

}  // namespace kerno
