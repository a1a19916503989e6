#include "report/report_writer.h"

#include <string>

#include "engine/workers.h"
#include "report/html_escape.h"

namespace kerno {

namespace {

namespace lines = report_lines;

// What a catalogue line and its line end add to a name: a room that the lines need not fill.
constexpr std::size_t kLineExtra = 8;

void WriteSingleContentTables(AtomicFile& report, const AnalysisResults& results) {
  const std::string& target = results.inputs->target.shown;
  report.WriteLine(lines::SingleHostTotal(target, results.total));
  WriteRankedTable(report, lines::SingleHeaderCells(), *results.rankings.at(0).rows,
                   lines::kSingleHostRow);
}

void WriteAllContentsTables(AtomicFile& report, const AnalysisResults& results) {
  report.WriteLine(lines::ContentTotal(results.total));
  WriteRankedTable(report, lines::ContentHeaderCells(), *results.rankings.at(0).rows,
                   lines::kContentRow);
  report.WriteLine(lines::AllHostTotal(results.total));
  WriteRankedTable(report, lines::HostHeaderCells(), *results.rankings.at(1).rows,
                   lines::kAllHostRow);
}

}  // namespace

void WriteAnalysisReport(AtomicFile& report, const AnalysisResults& results) {
  const bool single = results.inputs->analysis == Analysis::SingleContent;
  report.WriteLine(lines::DocumentStart());
  report.WriteLine(lines::Title());
  report.WriteLine(lines::DateSpan(results.stamps.first, results.stamps.last));
  report.WriteLine(single ? lines::SingleAnalysis(results.inputs->target.shown)
                          : lines::AllAnalysis());
  report.WriteLine(lines::ClosingTitle());
  if (single) {
    WriteSingleContentTables(report, results);
  } else {
    WriteAllContentsTables(report, results);
  }
  report.WriteLine(lines::FooterTable());
  report.WriteLine(lines::FooterBody());
}

void WriteRankedTable(AtomicFile& report, const std::string& headerCells,
                      const std::vector<RankedRow>& entries, const report_lines::RowForm& form) {
  report.WriteLine(lines::TableStart());
  report.WriteLine(lines::RowStart());
  report.WriteLine(headerCells);
  report.WriteLine(lines::RowEnd());
  std::uint64_t rank = 0;
  for (const RankedRow& entry : entries) {
    ++rank;
    if (entry.name.size() <= kWrittenInPieces) {
      report.WriteLine(lines::RowLine(form, rank, entry.count, entry.name));
      continue;
    }
    // A long name is escaped and written a piece at a time, never made into a line whole.
    report.WriteLines(lines::RowLineStart(form, rank, entry.count));
    std::string piece;
    for (std::size_t at = 0; at < entry.name.size(); at += kWrittenInPieces) {
      piece.clear();
      AppendHtmlEscaped(piece, entry.name.substr(at, kWrittenInPieces));
      report.WriteLines(piece);
    }
    report.WriteLine(form.rowEnd);
  }
  report.WriteLine(lines::TableEnd());
}

// The lines are made on the threads in rounds of a bounded number of names, each thread's share
// of a round in one block of the size it takes, and written out in order. One thread writes
// the lines as it makes them, in blocks of a buffer used again and again.
void WriteCatalogueReport(AtomicFile& report, const std::vector<std::string_view>& names,
                          unsigned threads) {
  threads = UsefulThreads(names.size(), threads);
  if (threads == 1) {
    constexpr std::size_t kBlock = 64 << 10;
    std::string text;
    for (const std::string_view name : names) {
      if (name.size() > kWrittenInPieces) {
        // A long name goes out as it lies, not copied into the block.
        report.WriteLines(text);
        report.WriteLines(name);
        text.clear();
        lines::AppendCatalogueLine(text, {});
        continue;
      }
      lines::AppendCatalogueLine(text, name);
      if (text.size() >= kBlock) {
        report.WriteLines(text);
        text.clear();
      }
    }
    report.WriteLines(text);
    return;
  }
  constexpr std::size_t kRoundNames = std::size_t{1} << 18;
  MakeTextOnThreads(
      names.size(), kRoundNames, threads,
      [&](std::size_t first, std::size_t last, std::string& text) {
        std::size_t bytes = 0;
        for (std::size_t i = first; i < last; ++i) bytes += names[i].size() + kLineExtra;
        text.reserve(bytes);
        for (std::size_t i = first; i < last; ++i) lines::AppendCatalogueLine(text, names[i]);
      },
      [&](const std::string& text) { report.WriteLines(text); });
}

}  // namespace kerno
