#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "line_scan.h"
#include "log_reader.h"

namespace kerno {

// The day stamps of the log's first and last lines, as CP932 bytes; empty for an empty log.
struct LogStamps {
  std::string first;
  std::string last;
};

// One pass over the log: every block is scanned in `kMode` on one of the worker threads, and
// each line that its reader could count goes to that worker's own tally:
// tallies[worker].Count(line, scan). Tally is default-constructible; the caller merges the
// tallies afterwards, since a count is the sum of its parts.
template <ScanMode kMode, class Tally>
LogStamps ScanLog(const LogFile& log, unsigned jobs, const ScanTerms& terms,
                  std::vector<Tally>& tallies) {
  const unsigned workers = WorkerCount(jobs);
  tallies.clear();
  tallies.resize(workers);
  struct Ends {
    bool any = false;
    std::size_t lastBlock = 0;
    std::string last;
  };
  std::vector<Ends> ends(workers);
  std::string first;

  ReadLogBlocks(log, workers, [&](unsigned worker, std::size_t block, const char* begin,
                                  const char* end) {
    Tally& tally = tallies[worker];
    const BlockEnds lines = ScanBlock<kMode>(
        begin, end, terms, [&](std::string_view line, const LineScan& scan) { tally.Count(line, scan); });
    if (!lines.any) return;
    if (block == 0) first = std::string(DateStamp(lines.first));
    Ends& mine = ends[worker];
    if (!mine.any || block > mine.lastBlock) {
      mine.any = true;
      mine.lastBlock = block;
      mine.last = std::string(DateStamp(lines.last));
    }
  });

  LogStamps stamps;
  stamps.first = std::move(first);
  const Ends* latest = nullptr;
  for (const Ends& e : ends)
    if (e.any && (latest == nullptr || e.lastBlock > latest->lastBlock)) latest = &e;
  if (latest != nullptr) stamps.last = latest->last;
  return stamps;
}

}  // namespace kerno
