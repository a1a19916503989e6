#pragma once

#include <cstdint>

#include "engine/read/log_blocks.h"
#include "engine/read/log_file.h"
#include "engine/read/read_progress.h"

namespace kerno {

// The size of the chunks that `workers` workers read a regular file in.
std::uint64_t ChunkSize(unsigned workers);

// Reads a plain regular file in chunks of `chunk` bytes on up to `workers` threads, each
// chunk's lines visited as one block numbered firstBlock + the chunk's index: a chunk holds the
// lines that start in it.
void ReadInChunks(const LogFile& log, std::uint64_t firstBlock, unsigned workers,
                  std::uint64_t chunk, const BlockVisitor& visit, ReadProgress& progress);

}  // namespace kerno
