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

// One worker's share: the counted lines, and the host keys of those whose host has one,
// handed to the counters of all workers. A cache line of its own, as its worker writes it on
// every counted line.
struct alignas(64) HostTally {
  unsigned worker = 0;
  PartitionedCounter* hosts = nullptr;
  std::uint64_t hits = 0;

  void Count(std::string_view line, const LineScan& scan) {
    if (!scan.searched) return;
    ++hits;
    const std::string_view key = MakeHostKey(line, scan.hostEnd);
    if (!key.empty()) hosts->Put(worker, key);
  }
  // A saved tally's entries: its hosts (its one list).
  void CountSaved(std::size_t, std::string_view name, std::uint64_t n) {
    hosts->Put(worker, name, n);
  }
  void ReserveSaved(std::size_t, std::size_t names) { hosts->Reserve(names); }
  void Flush() { hosts->Exchange(worker); }
};

// The run on `workers` workers, once its files are open.
RunResult CountAndReport(const RunInputs& inputs, const ScanTerms& terms,
                         const TallyInputs& tallyInputs, RunFiles& files, unsigned workers) {
  PartitionedCounter hostCounts(workers);
  std::vector<HostTally> tallies(workers);
  for (unsigned w = 0; w < workers; ++w) tallies[w] = HostTally{w, &hostCounts};
  const SourceTotals totals =
      CountSources<ScanMode::SingleContent>(files, workers, terms, inputs.observer, tallies);
  std::uint64_t scanned = 0;
  for (const HostTally& t : tallies) scanned += t.hits;
  const std::uint64_t hits = RunTotal(totals, scanned);
  hostCounts.Finish();
  ReturnFreedMemory();
  ThrowIfCancelled();
  SaveTally(files, tallyInputs, totals.stamps, hits, {hostCounts.Parts()}, workers);
  const std::string summary = SummaryText(totals.stamps, hits);
  if (files.report || files.json) {
    const NameCollator collator;  // the entries view the names in hostCounts
    const std::vector<RankedRow> hosts =
        RankRows(hostCounts.Parts(), collator, inputs.rowLimit, workers);
    ThrowIfCancelled();
    namespace lines = report_lines;
    files.WriteBeside(
        [&](AtomicFile& report) {
          WriteAnalysisReport(report, totals.stamps, lines::SingleAnalysis(inputs.target.shown),
                              [&](AtomicFile& body) {
                                body.WriteLine(lines::SingleHostTotal(inputs.target.shown, hits));
                                WriteRankedTable(body, lines::SingleHeaderCells(), hosts,
                                                 lines::kSingleHostRow);
                              });
        },
        [&](AtomicFile& json) {
          WriteAnalysisJson(json, inputs, totals.stamps, summary, {{"hosts", hits, &hosts}},
                            workers);
        });
  }
  files.Commit();
  return RunResult{summary};
}

}  // namespace

RunResult SingleContentRun(const RunInputs& inputs) {
  if (inputs.target.empty()) throw RunError(RunError::Kind::MissingName, kNoTarget);

  // The main page is looked for as the request path between its two blanks.
  const bool mainPage = inputs.target.matchable && inputs.target.bytes == MainPageNameBytes();
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);
  terms.search = mainPage ? std::string_view(" / ") : std::string_view(inputs.target.bytes);
  terms.searchNeverMatches =
      !inputs.target.matchable || terms.search.find_first_of("\r\n") != std::string_view::npos;

  const TallyInputs tallyInputs =
      AnalysisTallyInputs(inputs.analysis, inputs.target, inputs.exclude);
  RunFiles files(SourcesOf(inputs), tallyInputs, OutputNamesOf(inputs));
  return WithFewerWorkersWhenShort(files, inputs.jobs, [&](unsigned workers) {
    return CountAndReport(inputs, terms, tallyInputs, files, workers);
  });
}

}  // namespace kerno
