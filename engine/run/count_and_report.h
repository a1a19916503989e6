#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/contract.h"
#include "engine/count/partitioned_counter.h"
#include "engine/count/time_counts.h"
#include "engine/rank/name_collator.h"
#include "engine/rank/ranking.h"
#include "engine/run/fewer_workers.h"
#include "engine/run/freed_memory.h"
#include "engine/run/log_scan.h"
#include "engine/run/run_files.h"
#include "engine/run/source_counts.h"
#include "engine/run/tally_output.h"
#include "engine/run_inputs.h"
#include "engine/run_results.h"
#include "engine/scan/content_name.h"
#include "engine/tally/tally_inputs.h"
#include "engine/threads/cancel_point.h"
#include "report/analysis_results.h"
#include "report/chart_page.h"
#include "report/json_document.h"
#include "report/report_writer.h"
#include "report/summary_text.h"

namespace kerno {

namespace count_and_report_detail {

// The attempt on `workers` workers, once the run's files are open, its shares counting the times
// where Share::kTimed.
template <ScanMode kMode, class Share>
RunResult Attempt(const RunInputs& inputs, const ScanTerms& terms, const TallyInputs& tallyInputs,
                  RunFiles& files, unsigned workers) {
  constexpr std::size_t kLists = Share::kListCount;
  std::array<std::unique_ptr<PartitionedCounter>, kLists> counts;
  for (auto& count : counts) count = std::make_unique<PartitionedCounter>(workers);
  constexpr bool timed = Share::kTimed;
  std::vector<Share> shares(workers);
  for (unsigned w = 0; w < workers; ++w) {
    shares[w].worker = w;
    for (std::size_t list = 0; list < kLists; ++list) shares[w].counters[list] = counts[list].get();
  }
  const SourceTotals totals =
      CountSources<kMode>(files, workers, terms, inputs.setup.observer, shares);
  std::uint64_t counted = 0;
  for (const Share& share : shares) counted += share.counted;
  const std::uint64_t total = RunTotal(totals, counted);
  TimeCounts times = totals.savedTimes;
  for (const Share& share : shares) AddTimes(times, share.times.Counts());
  KERNO_ASSERT(!timed || times.Total() == total);
  for (auto& count : counts) count->Finish();
  ReturnFreedMemory();
  ThrowIfCancelled();
  std::vector<TallyList> lists;
  for (const auto& count : counts) lists.push_back(count->Parts());
  if (files.keptMarks == totals.marks) files.KeepTallyAsItIs();
  SaveTally(files, tallyInputs, totals.stamps, total, lists, totals.marks, timed ? &times : nullptr,
            workers);
  AnalysisResults results{
      &inputs, IsMainPage(inputs.target), totals.stamps, total, SummaryText(totals.stamps, total),
      {},      timed ? &times : nullptr};
  // The rows view the names in the counters.
  std::array<std::vector<RankedRow>, kLists> rows;
  if (files.report || files.json) {
    const NameCollator collator;
    for (std::size_t list = 0; list < kLists; ++list) {
      rows[list] = RankRows(counts[list]->Parts(), collator, inputs.rowLimit, workers);
      ThrowIfCancelled();
      results.rankings.push_back(Ranking{Share::kRankings[list], &rows[list]});
    }
  }
  files.WriteBeside([&](AtomicFile& report) { WriteAnalysisReport(report, results); },
                    [&](AtomicFile& json) { WriteAnalysisJson(json, results, workers); },
                    [&](AtomicFile& chart) { WriteChartPage(chart, results); });
  files.Commit();
  return RunResult{results.summary};
}

}  // namespace count_and_report_detail

// An analysis whose workers count into shares of type Share<kTimed>: a WorkerShare with
// Count(line, scan), which counts the lines' times into `times` where kTimed, and the JSON keys
// of its rankings (kRankings, one a list). Opens the run's files, counts its sources in their
// order (and the counted lines' times, for an output that shows them), saves its tally when
// asked, ranks each list under the row limit, writes the report and the JSON from the same rows,
// and the chart of the times, and puts them in place; it starts over with fewer workers when
// memory or threads run short.
template <ScanMode kMode, template <bool> class Share>
RunResult CountAndReport(const RunInputs& inputs, const ScanTerms& terms) {
  const TallyInputs tallyInputs =
      AnalysisTallyInputs(inputs.analysis, inputs.target, inputs.exclude);
  RunFiles files(inputs.setup, tallyInputs);
  // The times are counted only for an output that shows them: a run without one scans with
  // shares that have no such work in their loop.
  const bool timed = files.json || files.chart || files.savedTally;
  return WithFewerWorkersWhenShort(files, inputs.setup.jobs, [&](unsigned workers) {
    using count_and_report_detail::Attempt;
    return timed ? Attempt<kMode, Share<true>>(inputs, terms, tallyInputs, files, workers)
                 : Attempt<kMode, Share<false>>(inputs, terms, tallyInputs, files, workers);
  });
}

}  // namespace kerno
