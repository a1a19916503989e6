#include <vector>

#include "engine/count/partitioned_counter.h"
#include "engine/messages.h"
#include "engine/rank/name_collator.h"
#include "engine/rank/ranking.h"
#include "engine/run/analysis_runs.h"
#include "engine/run/fewer_workers.h"
#include "engine/run/freed_memory.h"
#include "engine/run/json_results.h"
#include "engine/run/log_scan.h"
#include "engine/run/report_writer.h"
#include "engine/run/run_files.h"
#include "engine/run/source_counts.h"
#include "engine/run/summary_text.h"
#include "engine/run/tally_output.h"
#include "engine/run_error.h"
#include "engine/scan/content_name.h"
#include "engine/scan/host_key.h"
#include "engine/search_term.h"
#include "engine/threads/cancel_point.h"
#include "engine/threads/worker_threads.h"
#include "report/report_lines.h"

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
  // A saved tally's entries: its contents (list 0) and its hosts (list 1).
  void CountSaved(std::size_t list, std::string_view name, std::uint64_t n) {
    (list == 0 ? contents : hosts)->Put(worker, name, n);
  }
  void ReserveSaved(std::size_t list, std::size_t names) {
    (list == 0 ? contents : hosts)->Reserve(names);
  }
  void Flush() {
    contents->Exchange(worker);
    hosts->Exchange(worker);
  }
};

// The run on `workers` workers, once its files are open.
RunResult CountAndReport(const RunInputs& inputs, const ScanTerms& terms,
                         const TallyInputs& tallyInputs, RunFiles& files, unsigned workers) {
  PartitionedCounter contentCounts(workers), hostCounts(workers);
  std::vector<ContentTally> tallies(workers);
  for (unsigned w = 0; w < workers; ++w) tallies[w] = ContentTally{w, &contentCounts, &hostCounts};
  const SourceTotals totals =
      CountSources<ScanMode::AllContents>(files, workers, terms, inputs.observer, tallies);
  std::uint64_t scanned = 0;
  for (const ContentTally& t : tallies) scanned += t.requests;
  const std::uint64_t requests = RunTotal(totals, scanned);
  contentCounts.Finish();
  hostCounts.Finish();
  ReturnFreedMemory();
  ThrowIfCancelled();
  SaveTally(files, tallyInputs, totals.stamps, requests,
            {contentCounts.Parts(), hostCounts.Parts()}, workers);
  const std::string summary = SummaryText(totals.stamps, requests);
  if (files.report || files.json) {
    // The entries view the names in the counters.
    const NameCollator collator;
    const std::vector<RankedRow> contents =
        RankRows(contentCounts.Parts(), collator, inputs.rowLimit, workers);
    ThrowIfCancelled();
    const std::vector<RankedRow> hosts =
        RankRows(hostCounts.Parts(), collator, inputs.rowLimit, workers);
    ThrowIfCancelled();
    namespace lines = report_lines;
    files.WriteBeside(
        [&](AtomicFile& report) {
          WriteAnalysisReport(report, totals.stamps, lines::AllAnalysis(), [&](AtomicFile& body) {
            body.WriteLine(lines::ContentTotal(requests));
            WriteRankedTable(body, lines::ContentHeaderCells(), contents, lines::kContentRow);
            body.WriteLine(lines::AllHostTotal(requests));
            WriteRankedTable(body, lines::HostHeaderCells(), hosts, lines::kAllHostRow);
          });
        },
        [&](AtomicFile& json) {
          WriteAnalysisJson(json, inputs, totals.stamps, summary,
                            {{"contents", requests, &contents}, {"hosts", requests, &hosts}},
                            workers);
        });
  }
  files.Commit();
  return RunResult{summary};
}

}  // namespace

RunResult AllContentsRun(const RunInputs& inputs) {
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);

  const TallyInputs tallyInputs =
      AnalysisTallyInputs(inputs.analysis, inputs.target, inputs.exclude);
  RunFiles files(SourcesOf(inputs), tallyInputs, OutputNamesOf(inputs));
  return WithFewerWorkersWhenShort(files, inputs.jobs, [&](unsigned workers) {
    return CountAndReport(inputs, terms, tallyInputs, files, workers);
  });
}

}  // namespace kerno
