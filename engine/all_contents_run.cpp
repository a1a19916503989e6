#include <vector>

#include "content_name.h"
#include "host_key.h"
#include "name_collator.h"
#include "partitioned_counter.h"
#include "ranked_tally.h"
#include "report_lines.h"
#include "run_command.h"
#include "run_support.h"

namespace kerno {

namespace {

// One worker's share: the counted requests, and their contents and host keys handed to
// the counters of all workers. A cache line of its own, since its worker writes it on every
// line: tallies that shared one would pass it back and forth between the cores.
struct alignas(64) ContentTally {
  unsigned worker = 0;
  PartitionedCounter* contents = nullptr;
  PartitionedCounter* hosts = nullptr;
  std::uint64_t requests = 0;

  void Count(std::string_view line, const LineScan& scan) {
    const std::string_view name = ContentName(line, scan);
    if (name.empty()) return;
    ++requests;
    contents->Put(worker, name);
    const std::string_view key = MakeHostKey(line, scan.hostEnd);
    if (!key.empty()) hosts->Put(worker, key);
  }
  void Flush() {
    contents->Exchange(worker);
    hosts->Exchange(worker);
  }
};

}  // namespace

RunResult AllContentsRun(const RunInputs& inputs) {
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);

  RunFiles files(inputs.logName, inputs.followingLogNames, inputs.reportName);
  const unsigned workers = WorkerCount(inputs.jobs);
  PartitionedCounter contentCounts(workers), hostCounts(workers);
  std::vector<ContentTally> tallies(workers);
  for (unsigned w = 0; w < workers; ++w) tallies[w] = ContentTally{w, &contentCounts, &hostCounts};
  const LogStamps stamps =
      ScanLog<ScanMode::AllContents>(files.logs, inputs.jobs, terms, inputs.observer, tallies);
  std::uint64_t requests = 0;
  for (const ContentTally& t : tallies) requests += t.requests;
  contentCounts.Finish();
  hostCounts.Finish();
  ReturnFreedMemory();
  // The entries view the names in the counters.
  const NameCollator collator;
  const std::vector<TallyEntry> contents =
      BuildTally(contentCounts.Parts(), collator, inputs.rowLimit, workers);
  const std::vector<TallyEntry> hosts =
      BuildTally(hostCounts.Parts(), collator, inputs.rowLimit, workers);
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
