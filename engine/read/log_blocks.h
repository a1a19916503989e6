#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/scan/compact_line.h"
#include "engine/scan/long_line.h"

namespace kerno {

// Receives one block of whole lines: [begin, end), each line ended by LF, CR LF or CR except
// perhaps the last line of a file. kScanPadding bytes after end are readable. Block numbers
// grow with the place in the log (they need not be consecutive); `worker` (0 to the worker
// count - 1) tells which thread is calling, so that each can count into its own share.
using BlockVisitor =
    std::function<void(unsigned worker, std::uint64_t block, const char* begin, const char* end)>;

// Called on a worker's thread, never while it scans a block, when it has no block to scan and
// is about to wait for one, or when it reads a log and has handed a block to another worker:
// so that it can deal with what it was handed meanwhile. Only logs read front to back have
// such waits.
using WorkerIdle = std::function<void(unsigned worker)>;

// Scans a line that is too long to be held whole as it streams, on the thread that reads it,
// into what the counts need of it.
using LongLineScanner = std::function<CompactLine(LongLine& line)>;

// Receives what the scan made of a line too long to be held whole, as a block of its own
// numbered `block` among the others, on a worker's thread as a block is.
using LongLineVisitor =
    std::function<void(unsigned worker, std::uint64_t block, const CompactLine& line)>;

// What a reading hands its blocks and long lines to.
struct LogVisitor {
  BlockVisitor block;
  LongLineScanner scanLong;
  LongLineVisitor longLine;
  WorkerIdle idle;
};

// The sizes a reading takes; 0 takes the reader's own (tests make them small).
struct ReadSizes {
  std::uint64_t chunk = 0;     // the chunks of a plain regular file
  std::size_t block = 0;       // the blocks of a log read front to back
  std::uint64_t heldPast = 0;  // how far past its chunk a line is still held whole
};

// Read past a block's end with it, so that the line across the end needs no second read
// (a longer line gets one).
inline constexpr std::uint64_t kLineMargin = 4096;

// A line that runs further than this past the chunk it starts in is streamed through the long
// line's scan rather than held whole; so is a line longer than a block of a log read front to
// back. Lines of ordinary logs, far shorter, are held whole and scanned by blocks.
inline constexpr std::uint64_t kHeldPastChunk = 1u << 20;

// The pieces in which a long line of a plain regular file is read.
inline constexpr std::size_t kLongLinePiece = 1u << 20;

}  // namespace kerno
