#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "log_file.h"
#include "run_observer.h"

namespace kerno {

// Receives one block of whole lines: [begin, end), each line ended by LF, CR LF or CR except
// perhaps the last line of a file. kScanPadding bytes after end are readable. Block numbers
// grow with the place in the log (they need not be consecutive); `worker` (0 to the worker
// count - 1) tells which thread is calling, so that each can count into its own tallies.
using BlockVisitor =
    std::function<void(unsigned worker, std::uint64_t block, const char* begin, const char* end)>;

// Called on a worker's thread when it has no block to scan and is about to wait for one, so
// that it can deal with what it was handed meanwhile. Only a log read front to back has such
// waits.
using WorkerIdle = std::function<void(unsigned worker)>;

// The most worker threads a run starts, whatever it asks for. Each worker holds a block, tables
// and buffers of its own, and the buffers that workers hand one another grow with the square of
// their number: on a log of 1 GiB, 64 workers took over 90 MiB and 5,000 took 3.6 GB, where 16
// take about 50 MiB. Sixteen already scan the log about as fast as the page cache gives it
// (8 GB/s against 9.5 GB/s for cat), so more would only take memory.
inline constexpr unsigned kMostWorkers = 16;

// The number of worker threads a request for `jobs` gets (0: every core the process may use),
// at most kMostWorkers.
unsigned WorkerCount(unsigned jobs);

// Tells the observer how far the reading has come, and stops the reading when it is cancelled.
class ReadProgress {
 public:
  ReadProgress(RunObserver* observer, std::uint64_t total) : observer_(observer), total_(total) {}
  // Adds bytes read; throws RunError(Kind::Cancelled) when the observer asks to stop.
  void Advance(std::uint64_t bytes);

 private:
  RunObserver* observer_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
};

// Reads the log files once, one after another as one log, on WorkerCount(jobs) threads. A
// plain regular file is split into chunks read in parallel; a gzip file, a pipe or a device is
// read front to back and its blocks are scanned in parallel. The blocks never split a line,
// and the same log gives the same lines whatever the number of threads and the chunk size
// (0: the default size). Throws RunError with the read-error message when a
// read fails.
void ReadLogBlocks(const std::vector<const LogFile*>& logs, unsigned jobs,
                   const BlockVisitor& visit, RunObserver* observer = nullptr,
                   std::uint64_t chunkSize = 0, const WorkerIdle& idle = {});

}  // namespace kerno
