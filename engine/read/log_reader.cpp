#include "engine/read/log_reader.h"

#include "engine/read/byte_source.h"
#include "engine/read/chunk_reader.h"
#include "engine/read/read_progress.h"
#include "engine/read/stream_pipeline.h"
#include "engine/worker_threads.h"

namespace kerno {

void ReadLogBlocks(const std::vector<const LogFile*>& logs, unsigned jobs,
                   const BlockVisitor& visit, RunObserver* observer, std::uint64_t chunkSize,
                   const WorkerIdle& idle) {
  std::uint64_t total = 0;
  for (const LogFile* log : logs)
    if (log->IsRegular()) total += static_cast<std::uint64_t>(log->status().st_size);
  ReadProgress progress(observer, total);

  const unsigned workers = WorkerCount(jobs);
  // Each file's block numbers lie above those of the files before it.
  std::uint64_t firstBlock = 0;
  for (const LogFile* log : logs) {
    if (log->IsRegular() && !IsGzipFile(*log)) {
      ReadInChunks(*log, firstBlock, workers, chunkSize != 0 ? chunkSize : ChunkSize(workers),
                   visit, progress);
    } else {
      std::unique_ptr<ByteSource> source = OpenByteSource(*log, [&] { progress.Advance(0); });
      ReadThroughPipeline(*source, firstBlock, workers, visit, idle, progress);
    }
    firstBlock += std::uint64_t{1} << 40;
  }
}

}  // namespace kerno
