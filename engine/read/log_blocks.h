#pragma once

#include <cstdint>
#include <functional>

namespace kerno {

// Receives one block of whole lines: [begin, end), each line ended by LF, CR LF or CR except
// perhaps the last line of a file. kScanPadding bytes after end are readable. Block numbers
// grow with the place in the log (they need not be consecutive); `worker` (0 to the worker
// count - 1) tells which thread is calling, so that each can count into its own tallies.
using BlockVisitor =
    std::function<void(unsigned worker, std::uint64_t block, const char* begin, const char* end)>;

// Called on a worker's thread, never while it scans a block, when it has no block to scan and
// is about to wait for one, or when it reads a log and has handed a block to another worker:
// so that it can deal with what it was handed meanwhile. Only logs read front to back have
// such waits.
using WorkerIdle = std::function<void(unsigned worker)>;

// Read past a block's end with it, so that the line across the end needs no second read
// (a longer line gets one).
inline constexpr std::uint64_t kLineMargin = 4096;

}  // namespace kerno
