/*
 * Sorts the logs into plain regular files, which are read in chunks, and all others, which stream
 * through a pipeline. The streamed group is read first and the plain files follow one by one, so
 * blocks may reach the visitor out of log order; their numbers carry the order. Both phases report
 * to one progress object, whose total is summed before any reading starts.
 */
#include "engine/read/log_reader.h"

#include <algorithm>

#include "engine/read/checked_read.h"
#include "engine/read/chunk_reader.h"
#include "engine/read/log_format.h"
#include "engine/read/read_progress.h"
#include "engine/read/stream_pipeline.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

void ReadLogBlocks(const std::vector<LogRead>& logs, unsigned jobs, const LogVisitor& visit,
                   RunObserver* observer, const ReadSizes& sizes) {
  const unsigned workers = WorkerCount(jobs);
  // Each file's block numbers lie above those of the files before it, whichever is read first.
  const auto firstBlock = [](std::size_t file) { return std::uint64_t{file} << 40; };
  std::vector<StreamedLog> streamed;
  std::vector<std::size_t> chunked;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const LogFile& log = *logs[i].log;
    const auto size = static_cast<std::uint64_t>(log.status().st_size);
    // The regular-file test must come first: FormatOfFile uses pread, which fails on a pipe.
    if (log.IsRegular() && FormatOfFile(log) == LogFormat::Plain) {
      chunked.push_back(i);
      // Clamping both ends to the size keeps the default `to` from inflating the total: size 1000,
      // from 200 and no `to` add 800.
      total += std::min(size, logs[i].to) - std::min(size, logs[i].from);
    } else {
      streamed.push_back({&log, firstBlock(i), logs[i].open});
      // A pipe or device has no size known beforehand, so it adds nothing to the total.
      if (log.IsRegular()) total += size;
    }
  }
  ReadProgress progress(observer, total);
  // The compressed files, pipes and devices all at once, each behind its own reading; then
  // each plain file, whose chunks take every worker.
  std::vector<const LogFile*> streamedLogs;
  for (const StreamedLog& s : streamed) streamedLogs.push_back(s.log);
  CheckedRead(streamedLogs,
              [&] { ReadThroughPipeline(streamed, workers, visit, sizes.block, progress); });
  for (const std::size_t i : chunked) {
    CheckedRead({logs[i].log}, [&] {
      ReadInChunks(*logs[i].log, logs[i].from, logs[i].to, firstBlock(i), workers,
                   sizes.chunk != 0 ? sizes.chunk : ChunkSize(workers),
                   sizes.heldPast != 0 ? sizes.heldPast : kHeldPastChunk, visit, progress);
    });
  }
}

void ReadLogBlocks(const std::vector<const LogFile*>& logs, unsigned jobs, const LogVisitor& visit,
                   RunObserver* observer, const ReadSizes& sizes) {
  std::vector<LogRead> whole;
  for (const LogFile* log : logs) whole.push_back(LogRead{log});
  ReadLogBlocks(whole, jobs, visit, observer, sizes);
}

}  // namespace kerno
