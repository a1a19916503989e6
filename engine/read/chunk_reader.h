#pragma once

#include <cstdint>

#include "engine/read/log_blocks.h"
#include "engine/read/log_file.h"
#include "engine/read/read_progress.h"

namespace kerno {

// The size of the chunks that `workers` workers read a regular file in.
std::uint64_t ChunkSize(unsigned workers);

// Reads bytes [from, to) of a plain regular file, both where a line starts (`to` at most the
// file's size when it was opened), in chunks of `chunk` bytes on up to `workers` threads: a
// chunk holds the lines that start in it. Chunk k's lines are visited as one block numbered
// firstBlock + 2k, except a last line that runs more than `heldPast` bytes past the chunk's
// end: that one is streamed through visit.scanLong by the chunk's worker and visited as block
// firstBlock + 2k + 1.
void ReadInChunks(const LogFile& log, std::uint64_t from, std::uint64_t to,
                  std::uint64_t firstBlock, unsigned workers, std::uint64_t chunk,
                  std::uint64_t heldPast, const LogVisitor& visit, ReadProgress& progress);

}  // namespace kerno
