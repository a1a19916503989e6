#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/contract.h"
#include "engine/count/partitioned_counter.h"
#include "engine/entry_points.h"
#include "engine/rank/list_order.h"
#include "engine/rank/name_collator.h"
#include "engine/run/fewer_workers.h"
#include "engine/run/freed_memory.h"
#include "engine/run/log_scan.h"
#include "engine/run/run_files.h"
#include "engine/run/source_counts.h"
#include "engine/run/tally_output.h"
#include "engine/run/worker_share.h"
#include "engine/scan/content_name.h"
#include "engine/threads/cancel_point.h"
#include "engine/threads/worker_threads.h"
#include "report/json_document.h"
#include "report/report_writer.h"

namespace kerno {

namespace {

// About the smallest log that can hold as many distinct names as make the ASCII keys pay, and
// about the names such a log holds.
constexpr std::uint64_t kPrepareKeysFrom = std::uint64_t{32} << 20;
constexpr std::uint64_t kPrepareKeysFromNames = 16384;

// One worker's share: its contents, put into the counters of all workers.
struct NameShare : WorkerShare<1> {
  void Count(std::string_view line, const LineScan& scan) {
    const std::string_view name = ContentName(line, scan);
    if (!name.empty()) counters[0]->Put(worker, name);
  }
  // A saved catalogue's names (its one list): a catalogue counts no name more than once.
  void CountSaved(std::size_t, std::string_view name, std::uint64_t) {
    counters[0]->Put(worker, name);
  }
};

// The names lie scattered over memory: they are copied on the threads, a range of the order
// each.
std::vector<std::string> CopyNames(const std::vector<std::string_view>& order, unsigned workers) {
  std::vector<std::string> names(order.size());
  OnThreadShares(0, order.size(), UsefulThreads(order.size(), workers),
                 [&](unsigned, std::size_t first, std::size_t last) {
                   constexpr std::size_t kAhead = 8;
                   for (std::size_t step = first; step < last; step += kCancelStride) {
                     ThrowIfCancelled();
                     for (std::size_t i = step; i < std::min(last, step + kCancelStride); ++i) {
                       if (i + kAhead < last) __builtin_prefetch(order[i + kAhead].data());
                       names[i].assign(order[i]);
                     }
                   }
                 });
  return names;
}

CatalogueResult Catalogue(const RunSetup& setup) {
  const CancelScope scope(setup.observer);
  const TallyInputs tallyInputs = CatalogueTallyInputs();
  RunFiles files(setup, tallyInputs);
  const NameCollator collator;
  // A large log, or saved names enough, make the cheaper ASCII keys pay: they are made ready
  // beside the scan rather than after it. The thread ends before the collator goes.
  std::uint64_t savedNames = 0;
  for (const auto& tally : files.tallyFiles) savedNames += tally->head().names[0];
  // A preparation that fails (memory), or whose thread cannot be started, is left undone: the
  // first key asks for it again, on the run's own thread, where the failure fails the run.
  std::jthread prepare;
  if (LogBytes(files.logs) >= kPrepareKeysFrom || savedNames >= kPrepareKeysFromNames) {
    try {
      prepare = std::jthread([&] {
        try {
          collator.PrepareAsciiKeys();
        } catch (...) {
        }
      });
    } catch (...) {  // a thread that cannot be started, or memory for its start
    }
  }

  return WithFewerWorkersWhenShort(files, setup.jobs, [&](unsigned workers) {
    CatalogueResult result;
    PartitionedCounter names(workers);
    std::vector<NameShare> shares(workers);
    for (unsigned w = 0; w < workers; ++w) {
      shares[w].worker = w;
      shares[w].counters[0] = &names;
    }
    const SourceTotals totals =
        CountSources<ScanMode::Catalogue>(files, workers, ScanTerms{}, setup.observer, shares);
    names.Finish();
    ReturnFreedMemory();
    ThrowIfCancelled();
    if (files.keptMarks == totals.marks) files.KeepTallyAsItIs();
    SaveTally(files, tallyInputs, totals.stamps, 0, {names.Parts()}, totals.marks, nullptr,
              workers);
    // The names of `order` view into the counters, which go once the outputs are written and
    // the names are copied. The copies are made beside the outputs, on a thread of their own:
    // most of the outputs' time is the wait for the disk to hold them. Any of them failing
    // fails the run once all are done; without a thread for the copies, they are made after
    // the outputs.
    const std::vector<std::string_view> order = ListOrder(names.Parts(), collator, workers);
    ThrowIfCancelled();
    const bool write = files.report || files.json;
    std::atomic<bool> stop{false};
    RunOnThreads(
        write ? 2 : 1, stop,
        [&](unsigned task) {
          if (write && task == 0) {
            files.WriteBeside(
                [&](AtomicFile& report) { WriteCatalogueReport(report, order, workers); },
                [&](AtomicFile& json) { WriteCatalogueJson(json, setup.sources, order, workers); });
          } else {
            result.names = CopyNames(order, workers);
          }
        },
        Unstarted::RunOnCaller);
    files.Commit();
    return result;
  });
}

}  // namespace

CatalogueResult RunCatalogue(const RunSetup& setup) {
  if (setup.outputs.empty() && setup.keep.name.empty())
    throw RunError(RunError::Kind::MissingName, kNoReportName);
  // A catalogue counts no lines, so it has no times to draw: the fronts never ask for a chart.
  KERNO_ASSERT(setup.outputs.chart.empty());
  return WithShortageAsReadError(setup, [&] { return Catalogue(setup); });
}

}  // namespace kerno
