#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/count/time_counts.h"
#include "engine/messages.h"
#include "engine/run/log_marker.h"
#include "engine/run/log_scan.h"
#include "engine/run/run_files.h"
#include "engine/run_error.h"
#include "engine/run_observer.h"
#include "engine/scan/line_scan.h"
#include "engine/scan/log_stamps.h"
#include "engine/tally/read_marks.h"
#include "engine/tally/tally_file.h"
#include "engine/tally/tally_merge.h"
#include "engine/tally/time_section.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

// What a run's sources came to beyond the workers' own counts: the stamps of all of them in
// their order, the totals and times of its saved tallies, and the read marks of all it has
// counted: its tallies' and its logs'.
struct SourceTotals {
  LogStamps stamps;
  std::uint64_t savedTotal = 0;
  std::string lastTally;  // the name of the last tally, for a total too large to add up
  ReadMarks marks;
  TimeCounts savedTimes;  // the saved tallies' counted lines by day and hour
};

// The run's total: the lines or requests its workers counted in the logs and the totals of its
// tallies. A sum beyond 64 bits (only a forged tally can bring one) throws the tally read error.
std::uint64_t RunTotal(const SourceTotals& totals, std::uint64_t scanned);

// Tells the observer of the whole run how far its logs have been read, when they are read in
// several stretches: each stretch reads from 0 to its own size.
class StretchProgress : public RunObserver {
 public:
  StretchProgress(RunObserver* run, std::uint64_t total) : run_(run), total_(total) {}
  // The bytes of the stretches before the next one.
  void Passed(std::uint64_t bytes) { before_ += bytes; }
  void Progress(std::uint64_t bytesRead, std::uint64_t) override {
    run_->Progress(before_ + bytesRead, total_);
  }
  bool Cancelled() override { return run_->Cancelled(); }

 private:
  RunObserver* run_;
  std::uint64_t total_;
  std::uint64_t before_ = 0;
};

// The regular files' bytes among `logs`, as the reader counts its progress.
std::uint64_t LogBytes(const std::vector<const LogFile*>& logs);

// Scans the logs as ScanLog does, and marks what it read of each into `marks` (LogMarker):
// when the run keeps its tally (`keeps`), only the text that the marks do not cover, in passes
// of logs that do not begin alike, each pass matched against the marks that the ones before
// it left.
template <ScanMode kMode, class Share>
LogStamps ScanMarked(const std::vector<const LogFile*>& logs, bool keeps, ReadMarks& marks,
                     unsigned jobs, const ScanTerms& terms, RunObserver* observer,
                     std::vector<Share>& shares) {
  std::vector<LogMarker> markers;
  markers.reserve(logs.size());  // they are not moved once planned
  for (const LogFile* log : logs) markers.emplace_back(*log, keeps, marks);
  const std::vector<std::size_t> passes =
      keeps ? MarkingPasses(markers) : std::vector<std::size_t>{markers.size()};
  LogStamps stamps;
  std::size_t first = 0;
  for (const std::size_t pass : passes) {
    std::vector<LogRead> reads;
    for (std::size_t i = first; i < first + pass; ++i)
      if (std::optional<LogRead> read = markers[i].Plan(marks)) reads.push_back(std::move(*read));
    if (!reads.empty())
      stamps = FollowedBy(stamps, ScanLog<kMode>(reads, jobs, terms, observer, shares));
    for (std::size_t i = first; i < first + pass; ++i) markers[i].MarkInto(marks);
    first += pass;
  }
  return stamps;
}

// Counts every source of the run into the workers' shares (one for each of WorkerCount(jobs)
// workers), each share taking a log's lines as ScanLog gives them and a saved tally's entries
// as share.CountSaved(list, name, n), with share.Flush() after each block of either; before a
// saved tally, share.ReserveSaved(list, names) of one of them makes room in the counters that
// all of them share. Counts are sums, so the saved tallies come first, each read and added a
// round of blocks at a time, and a damaged one ends the run before the logs are read; each
// stretch of logs is then scanned in one pass (ScanMarked). The stamps follow the sources'
// order.
template <ScanMode kMode, class Share>
SourceTotals CountSources(RunFiles& files, unsigned jobs, const ScanTerms& terms,
                          RunObserver* observer, std::vector<Share>& shares) {
  const unsigned workers = WorkerCount(jobs);
  std::vector<LogStamps> stamps(files.stretches.size());
  SourceTotals totals;
  totals.marks = files.startMarks;
  TallyBuffer buffer;
  for (std::size_t i = 0; i < files.stretches.size(); ++i) {
    TallyFile* const tally = files.stretches[i].tally;
    if (tally == nullptr) continue;
    AddSavedTally(
        *tally, buffer, workers, observer,
        [&](std::size_t list, std::size_t names) { shares[0].ReserveSaved(list, names); },
        [&](unsigned worker, std::size_t list, std::string_view name, std::uint64_t n) {
          shares[worker].CountSaved(list, name, n);
        },
        [&](unsigned worker) { shares[worker].Flush(); });
    stamps[i] = tally->head().stamps;
    totals.marks.Unite(*ReadMarks::Decode(tally->head().SectionBytes(tally_format::kMarksSection)));
    // The head's check let only whole times through. A tally without them (of the first
    // version) counts its lines as of unknown time.
    const std::string_view days = tally->head().SectionBytes(tally_format::kDaysSection);
    if (days.empty()) {
      totals.savedTimes.unknown += tally->head().total;
    } else {
      AddTimes(totals.savedTimes, *tally_format::DecodeTimes(days, tally->head().total));
    }
    totals.lastTally = tally->name();
    if (__builtin_add_overflow(totals.savedTotal, tally->head().total, &totals.savedTotal))
      ThrowTallyReadError(tally->name(), kTallyTooLarge);
  }

  std::size_t logStretches = 0;
  for (const SourceStretch& stretch : files.stretches) logStretches += stretch.tally == nullptr;
  StretchProgress progress(observer, LogBytes(files.logs));
  RunObserver* const seen = observer != nullptr && logStretches > 1 ? &progress : observer;
  for (std::size_t i = 0; i < files.stretches.size(); ++i) {
    const SourceStretch& stretch = files.stretches[i];
    if (stretch.tally != nullptr) continue;
    stamps[i] =
        ScanMarked<kMode>(stretch.logs, files.keeps, totals.marks, jobs, terms, seen, shares);
    progress.Passed(LogBytes(stretch.logs));
  }
  for (const LogStamps& s : stamps) totals.stamps = FollowedBy(totals.stamps, s);
  return totals;
}

}  // namespace kerno
