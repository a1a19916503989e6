#include "engine/read/log_reader.h"

#include "engine/read/checked_read.h"
#include "engine/read/chunk_reader.h"
#include "engine/read/log_format.h"
#include "engine/read/read_progress.h"
#include "engine/read/stream_pipeline.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

void ReadLogBlocks(const std::vector<const LogFile*>& logs, unsigned jobs, const LogVisitor& visit,
                   RunObserver* observer, const ReadSizes& sizes) {
  std::uint64_t total = 0;
  for (const LogFile* log : logs)
    if (log->IsRegular()) total += static_cast<std::uint64_t>(log->status().st_size);
  ReadProgress progress(observer, total);

  const unsigned workers = WorkerCount(jobs);
  // Each file's block numbers lie above those of the files before it, whichever is read first.
  const auto firstBlock = [](std::size_t file) { return std::uint64_t{file} << 40; };
  std::vector<StreamedLog> streamed;
  std::vector<std::size_t> chunked;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (logs[i]->IsRegular() && FormatOfFile(*logs[i]) == LogFormat::Plain) {
      chunked.push_back(i);
    } else {
      streamed.push_back({logs[i], firstBlock(i)});
    }
  }
  // The compressed files, pipes and devices all at once, each behind its own reading; then
  // each plain file, whose chunks take every worker.
  std::vector<const LogFile*> streamedLogs;
  for (const StreamedLog& s : streamed) streamedLogs.push_back(s.log);
  CheckedRead(streamedLogs,
              [&] { ReadThroughPipeline(streamed, workers, visit, sizes.block, progress); });
  for (const std::size_t i : chunked) {
    CheckedRead({logs[i]}, [&] {
      ReadInChunks(*logs[i], firstBlock(i), workers,
                   sizes.chunk != 0 ? sizes.chunk : ChunkSize(workers),
                   sizes.heldPast != 0 ? sizes.heldPast : kHeldPastChunk, visit, progress);
    });
  }
}

}  // namespace kerno
