#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/read/log_blocks.h"
#include "engine/read/log_file.h"
#include "engine/read/log_reader.h"
#include "engine/read/read_progress.h"

namespace kerno {

// A log read front to back, the number of its first block, and what opens its text (empty:
// OpenByteSource).
struct StreamedLog {
  const LogFile* log;
  std::uint64_t firstBlock;
  TextOpener open{};
};

// Reads the logs front to back, several at once, and has `workers` worker threads scan their
// blocks: each log is decompressed (OpenByteSource) and cut into blocks of about `block` bytes
// (0: the reader's own size) at line ends, numbered from its firstBlock on. A line that a
// whole block does not hold to its end is streamed through visit.scanLong by the thread that
// reads it, and what the scan made of it is a block of its own. One log is read by a thread of
// its own; several are read by the workers themselves, up to `workers` at a time, each scanning
// its own blocks unless another worker waits for one. Logs that are one pipe under two names
// are read one after another. A block's buffer goes back to a pool once scanned, so memory
// stays bounded by the number of threads, whatever the logs' sizes and number and the length
// of their lines.
void ReadThroughPipeline(const std::vector<StreamedLog>& logs, unsigned workers,
                         const LogVisitor& visit, std::size_t block, ReadProgress& progress);

}  // namespace kerno
