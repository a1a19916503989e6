#include "engine/read/chunk_reader.h"

#include <algorithm>
#include <atomic>

#include "engine/read/file_long_line.h"
#include "engine/read/file_window.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace {

// Up to this many workers scan the file's pages in place, mapped, which spares them a copy of
// every byte. More workers read into buffers: their mappings, each made and dropped, would wait
// on one another in the kernel, and cost more than the copies.
constexpr unsigned kMostMappedWorkers = 2;

}  // namespace

// A chunk read into a buffer is small enough that its copy is still in the worker's own cache
// when the scan reads it: the copy and the scan then cost one pass over memory, not two.
// Larger ones measured slower. Each worker holds one, so many workers get smaller ones: the
// buffers together stay within a few megabytes whatever their number.
// Workers that map their chunks copy nothing, and take larger ones. A chunk then spans whole
// 2 MiB stretches of the file, and the kernel maps each of them whose page-cache pages form
// one huge page (as a log read back from disk often does) with a single entry instead of
// 512: mapping such a log takes a fraction of the time (bench/README.md). Two workers unmap eight
// times less as well, and each unmapping stops the other worker to flush its address translations.
std::uint64_t ChunkSize(unsigned workers) {
  if (workers <= kMostMappedWorkers) return 4u << 20;
  constexpr std::uint64_t kLargest = 512u << 10;
  constexpr std::uint64_t kSmallest = 64u << 10;
  constexpr std::uint64_t kAllBuffers = 8u << 20;
  return std::clamp<std::uint64_t>(kAllBuffers / std::max(workers, 1u), kSmallest, kLargest);
}

void ReadInChunks(const LogFile& log, std::uint64_t from, std::uint64_t to,
                  std::uint64_t firstBlock, unsigned workers, std::uint64_t chunk,
                  std::uint64_t heldPast, const LogVisitor& visit, ReadProgress& progress) {
  // To the chunks the file ends at `to`.
  const std::uint64_t fileSize = std::min(to, static_cast<std::uint64_t>(log.status().st_size));
  from = std::min(from, fileSize);
  const std::uint64_t chunks = (fileSize - from + chunk - 1) / chunk;
  workers = static_cast<unsigned>(std::clamp<std::uint64_t>(chunks, 1, workers));

  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> stop{false};
  const bool mapped = workers <= kMostMappedWorkers;
  RunOnThreads(workers, stop, [&](unsigned worker) {
    FileWindow window(log, mapped, progress, fileSize);
    for (std::uint64_t k = next++; k < chunks && !stop; k = next++) {
      const std::uint64_t chunkStart = from + k * chunk;
      const std::uint64_t chunkEnd = std::min(fileSize, chunkStart + chunk);
      window.Load(chunkStart == from ? from : chunkStart - 1, chunkEnd + kLineMargin);
      // A chunk holds the lines that start in it. A line that starts before the chunk
      // belongs to an earlier one, even when its end lies here.
      std::uint64_t begin = from;
      bool lineStarts = true;
      if (chunkStart != from) {
        const char before = window.At(chunkStart - 1);
        if (before == '\n') {
          begin = chunkStart;
        } else if (before == '\r') {
          begin = window.At(chunkStart) == '\n' ? chunkStart + 1 : chunkStart;
        } else {
          // Only this chunk is searched: a line longer than many chunks is read by the
          // worker whose chunk it starts in, and by no other.
          const std::uint64_t lineEnd = window.FindLineEnd(chunkStart, chunkEnd);
          lineStarts = lineEnd < chunkEnd;
          if (lineStarts) begin = window.PastLineEnd(lineEnd);
        }
      }
      if (lineStarts) {
        // The line across the chunk's end is held whole when it ends soon after; one that runs
        // on far past it is streamed.
        std::uint64_t end = chunkEnd;
        std::uint64_t longLine = fileSize;  // where a line to stream starts
        const char last = chunkEnd > begin ? window.At(chunkEnd - 1) : '\n';
        if (chunkEnd < fileSize && last != '\n' && last != '\r') {
          const std::uint64_t limit = std::min(fileSize, chunkEnd + heldPast);
          const std::uint64_t lineEnd = window.FindLineEnd(chunkEnd, limit);
          if (lineEnd < limit || limit == fileSize) {
            end = window.PastLineEnd(lineEnd);
          } else {
            longLine = window.LineStartBefore(chunkEnd, begin);
            end = longLine;
          }
        } else {
          end = window.NextLineStart(chunkEnd);
        }
        if (begin < end)
          visit.block(worker, firstBlock + 2 * k, window.Pointer(begin), window.Pointer(end));
        window.CheckMapping();
        if (longLine < fileSize) {
          FileLongLine line(log, longLine, fileSize, progress, kLongLinePiece, [&] {
            if (stop) throw GivenUp{};
            progress.Advance(0);
          });
          const CompactLine compact = visit.scanLong(line);
          visit.longLine(worker, firstBlock + 2 * k + 1, compact);
        }
      }
      window.CheckMapping();
      progress.Advance(chunkEnd - chunkStart);
    }
  });
}

}  // namespace kerno
