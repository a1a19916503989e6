#include "engine/run/report_writer.h"

namespace kerno {

void WriteAnalysisReport(ReportFile& report, const LogStamps& stamps,
                         const std::string& analysisLine,
                         const std::function<void(ReportFile&)>& body) {
  namespace lines = report_lines;
  report.WriteLine(lines::DocumentStart());
  report.WriteLine(lines::Title());
  report.WriteLine(lines::DateSpan(stamps.first, stamps.last));
  report.WriteLine(analysisLine);
  report.WriteLine(lines::ClosingTitle());
  body(report);
  report.WriteLine(lines::FooterTable());
  report.WriteLine(lines::FooterBody());
}

void WriteRankedTable(ReportFile& report, const std::string& headerCells,
                      const std::vector<TallyEntry>& entries, const report_lines::RowForm& form) {
  namespace lines = report_lines;
  report.WriteLine(lines::TableStart());
  report.WriteLine(lines::RowStart());
  report.WriteLine(headerCells);
  report.WriteLine(lines::RowEnd());
  std::uint64_t rank = 0;
  for (const TallyEntry& entry : entries)
    report.WriteLine(lines::RankedRow(form, ++rank, entry.count, entry.name));
  report.WriteLine(lines::TableEnd());
}

}  // namespace kerno
