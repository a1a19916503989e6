#pragma once

#include <cstdint>

#include "engine/read/byte_source.h"
#include "engine/read/log_blocks.h"
#include "engine/read/read_progress.h"

namespace kerno {

// Reads `source` front to back on this thread, cuts it into blocks at line ends and has
// `workers` worker threads scan them, numbered from firstBlock on. A block's buffer goes back
// to a pool once scanned, so memory stays bounded whatever the source's size.
void ReadThroughPipeline(ByteSource& source, std::uint64_t firstBlock, unsigned workers,
                         const BlockVisitor& visit, const WorkerIdle& idle, ReadProgress& progress);

}  // namespace kerno
