#include <vector>

#include "content_name.h"
#include "host_key.h"
#include "name_collator.h"
#include "name_counter.h"
#include "ranked_tally.h"
#include "report_lines.h"
#include "run_command.h"
#include "run_support.h"

namespace kerno {

namespace {

// One worker's share: the counted requests by content and by host key.
struct ContentTally {
  std::uint64_t requests = 0;
  NameCounter contents;
  NameCounter hosts;

  void Count(std::string_view line, const LineScan& scan) {
    const std::string_view name = ContentName(line, scan);
    if (name.empty()) return;
    ++requests;
    contents.Add(name);
    const std::string_view key = MakeHostKey(line, scan.hostEnd);
    if (!key.empty()) hosts.Add(key);
  }
};

}  // namespace

RunResult AllContentsRun(const RunInputs& inputs) {
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);

  RunFiles files(inputs.logName, inputs.followingLogNames, inputs.reportName);
  std::vector<ContentTally> tallies;
  const LogStamps stamps = ScanLog<ScanMode::AllContents>(files.logs, inputs.jobs, terms, inputs.observer, tallies);
  ContentTally all;
  for (const ContentTally& t : tallies) {
    all.requests += t.requests;
    all.contents.Merge(t.contents);
    all.hosts.Merge(t.hosts);
  }
  const NameCollator collator;
  const std::vector<TallyEntry> contents = BuildTally(all.contents, collator, inputs.rowLimit);
  const std::vector<TallyEntry> hosts = BuildTally(all.hosts, collator, inputs.rowLimit);

  namespace lines = report_lines;
  WriteReport(files, inputs.reportName, [&](ReportFile& report) {
    report.WriteLine(lines::DocumentStart());
    report.WriteLine(lines::Title());
    report.WriteLine(lines::DateSpan(stamps.first, stamps.last));
    report.WriteLine(lines::AllAnalysis());
    report.WriteLine(lines::ClosingTitle());
    report.WriteLine(lines::ContentTotal(all.requests));
    report.WriteLine(lines::TableStart());
    report.WriteLine(lines::RowStart());
    report.WriteLine(lines::ContentHeaderCells());
    report.WriteLine(lines::RowEnd());
    WalkTally(contents, lines::kAllContentsFragment, lines::kContentRowTail,
              [&](std::uint64_t rank, const std::string& shown) {
                report.WriteLine(lines::ContentRow(rank, shown));
              });
    report.WriteLine(lines::TableEnd());
    report.WriteLine(lines::AllHostTotal(all.requests));
    report.WriteLine(lines::TableStart());
    report.WriteLine(lines::RowStart());
    report.WriteLine(lines::HostHeaderCells());
    report.WriteLine(lines::RowEnd());
    WalkTally(hosts, lines::kAllContentsFragment, {},
              [&](std::uint64_t rank, const std::string& shown) {
                report.WriteLine(lines::AllHostRow(rank, shown));
              });
    report.WriteLine(lines::TableEnd());
    report.WriteLine(lines::FooterTable());
    report.WriteLine(lines::FooterBody());
  });
  return RunResult{SummaryText(stamps, all.requests)};
}

}  // namespace kerno
