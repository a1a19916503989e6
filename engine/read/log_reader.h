#pragma once

#include <cstdint>
#include <vector>

#include "engine/read/log_blocks.h"
#include "engine/read/log_file.h"
#include "engine/run_observer.h"

namespace kerno {

// Reads the log files once, one after another as one log, on WorkerCount(jobs) threads. A
// plain regular file is split into chunks read in parallel; a gzip file, a pipe or a device is
// read front to back and its blocks are scanned in parallel. The blocks never split a line,
// and the same log gives the same lines whatever the number of threads and the chunk size
// (0: the default size). Throws RunError with the read-error message when a read fails.
void ReadLogBlocks(const std::vector<const LogFile*>& logs, unsigned jobs,
                   const BlockVisitor& visit, RunObserver* observer = nullptr,
                   std::uint64_t chunkSize = 0, const WorkerIdle& idle = {});

}  // namespace kerno
