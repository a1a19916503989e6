#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/read/log_reader.h"
#include "engine/run_observer.h"
#include "engine/scan/line_scan.h"
#include "engine/scan/log_stamps.h"
#include "engine/scan/long_line_scan.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

// One pass over the log: every block is scanned in `kMode` on one of the worker threads, and
// each line that its reader could count goes to that worker's own share of the
// counts: shares[worker].Count(line, scan). The lines view the block's buffer: share.Flush()
// ends each block, for a share that holds on to them or hands its counts on. A line too long to
// be held whole is scanned as it streams (ScanLongLine), and its share counts the short line
// that holds what of it can become a name, as a block of its own. `shares` holds one share for
// each of WorkerCount(jobs) workers; the caller gathers them afterwards, since a count is the
// sum of its parts. A share written on every line wants a cache line of its own (alignas(64)).
// A worker waiting for a block calls share.Flush() too, with no block's lines held.
template <ScanMode kMode, class Share>
LogStamps ScanLog(const std::vector<LogRead>& logs, unsigned jobs, const ScanTerms& terms,
                  RunObserver* observer, std::vector<Share>& shares) {
  const unsigned workers = WorkerCount(jobs);
  // Each worker keeps the stamps of the earliest and the latest block it scanned.
  struct Ends {
    bool any = false;
    std::uint64_t firstBlock = 0, lastBlock = 0;
    std::string first, last;
  };
  std::vector<Ends> ends(workers);
  const auto note = [&](unsigned worker, std::uint64_t block, std::string_view first,
                        std::string_view last) {
    Ends& mine = ends[worker];
    if (!mine.any || block < mine.firstBlock) {
      mine.firstBlock = block;
      mine.first = std::string(first);
    }
    if (!mine.any || block > mine.lastBlock) {
      mine.lastBlock = block;
      mine.last = std::string(last);
    }
    mine.any = true;
  };

  LogVisitor visit;
  visit.block = [&](unsigned worker, std::uint64_t block, const char* begin, const char* end) {
    Share& share = shares[worker];
    const BlockEnds lines = ScanBlock<kMode>(
        begin, end, terms,
        [&](std::string_view line, const LineScan& scan) { share.Count(line, scan); });
    share.Flush();
    if (lines.any) note(worker, block, DateStamp(lines.first), DateStamp(lines.last));
  };
  visit.scanLong = [&](LongLine& line) { return ScanLongLine(kMode, line, terms); };
  visit.longLine = [&](unsigned worker, std::uint64_t block, const CompactLine& line) {
    Share& share = shares[worker];
    if (line.countable) share.Count(line.text, line.scan);
    share.Flush();
    note(worker, block, line.stamp, line.stamp);
  };
  visit.idle = [&](unsigned worker) { shares[worker].Flush(); };
  ReadLogBlocks(logs, workers, visit, observer);

  LogStamps stamps;
  const Ends* earliest = nullptr;
  const Ends* latest = nullptr;
  for (const Ends& e : ends) {
    if (!e.any) continue;
    if (earliest == nullptr || e.firstBlock < earliest->firstBlock) earliest = &e;
    if (latest == nullptr || e.lastBlock > latest->lastBlock) latest = &e;
  }
  if (earliest == nullptr) return stamps;
  stamps.first = earliest->first;
  stamps.last = latest->last;
  stamps.lines = true;
  return stamps;
}

// The same, of every log whole.
template <ScanMode kMode, class Share>
LogStamps ScanLog(const std::vector<const LogFile*>& logs, unsigned jobs, const ScanTerms& terms,
                  RunObserver* observer, std::vector<Share>& shares) {
  std::vector<LogRead> whole;
  for (const LogFile* log : logs) whole.push_back(LogRead{log});
  return ScanLog<kMode>(whole, jobs, terms, observer, shares);
}

}  // namespace kerno
