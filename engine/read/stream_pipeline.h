#pragma once

#include <cstdint>
#include <vector>

#include "engine/read/log_blocks.h"
#include "engine/read/log_file.h"
#include "engine/read/read_progress.h"

namespace kerno {

// A log read front to back, and the number of its first block.
struct StreamedLog {
  const LogFile* log;
  std::uint64_t firstBlock;
};

// Reads the logs front to back, several at once: each on a reading thread of its own, which
// decompresses it (OpenByteSource) and cuts its text into blocks at line ends, numbered from
// its firstBlock on; `workers` worker threads scan the blocks of all of them. Up to `workers`
// logs are read at a time; logs that are one pipe under two names are read one after another.
// A block's buffer goes back to a pool once scanned, so memory stays bounded by the number of
// threads, whatever the logs' sizes and number.
void ReadThroughPipeline(const std::vector<StreamedLog>& logs, unsigned workers,
                         const BlockVisitor& visit, const WorkerIdle& idle, ReadProgress& progress);

}  // namespace kerno
