#include <vector>

#include "content_name.h"
#include "count_queue.h"
#include "host_key.h"
#include "name_collator.h"
#include "name_counter.h"
#include "ranked_tally.h"
#include "report_lines.h"
#include "run_command.h"
#include "run_support.h"
#include "shared_counter.h"

namespace kerno {

namespace {

// One worker's share: the counted requests by content and by host key.
struct ContentTally {
  std::uint64_t requests = 0;
  NameCounter contents;
  NameCounter hosts;
  CountQueue queue;

  void Count(std::string_view line, const LineScan& scan) {
    const std::string_view name = ContentName(line, scan);
    if (name.empty()) return;
    ++requests;
    queue.Add(contents, name);
    const std::string_view key = MakeHostKey(line, scan.hostEnd);
    if (!key.empty()) queue.Add(hosts, key);
  }
  void Flush() { queue.Flush(); }
};

}  // namespace

RunResult AllContentsRun(const RunInputs& inputs) {
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);

  RunFiles files(inputs.logName, inputs.followingLogNames, inputs.reportName);
  std::vector<ContentTally> tallies(WorkerCount(inputs.jobs));
  const unsigned workers = static_cast<unsigned>(tallies.size());
  SharedCounter sharedContents(workers), sharedHosts(workers);
  const LogStamps stamps = ScanLog<ScanMode::AllContents>(
      files.logs, inputs.jobs, terms, inputs.observer, tallies, [&](ContentTally& t) {
        sharedContents.MaybeAbsorb(t.contents);
        sharedHosts.MaybeAbsorb(t.hosts);
      });
  std::uint64_t requests = 0;
  std::vector<NameCounter*> localContents, localHosts;
  for (ContentTally& t : tallies) {
    requests += t.requests;
    localContents.push_back(&t.contents);
    localHosts.push_back(&t.hosts);
  }
  sharedContents.AbsorbAll(localContents);
  sharedHosts.AbsorbAll(localHosts);
  // The entries view the names in the shared counters.
  const NameCollator collator;
  const std::vector<TallyEntry> contents =
      BuildTally(sharedContents.Shards(), collator, inputs.rowLimit, workers);
  const std::vector<TallyEntry> hosts =
      BuildTally(sharedHosts.Shards(), collator, inputs.rowLimit, workers);
  namespace lines = report_lines;
  WriteAnalysisReport(
      files, inputs.reportName, stamps, lines::AllAnalysis(), [&](ReportFile& report) {
        report.WriteLine(lines::ContentTotal(requests));
        WriteRankedTable(report, lines::ContentHeaderCells(), contents, lines::kAllContentsFragment,
                         lines::kContentRowTail, lines::ContentRow);
        report.WriteLine(lines::AllHostTotal(requests));
        WriteRankedTable(report, lines::HostHeaderCells(), hosts, lines::kAllContentsFragment, {},
                         lines::AllHostRow);
      });
  return RunResult{SummaryText(stamps, requests)};
}

}  // namespace kerno
