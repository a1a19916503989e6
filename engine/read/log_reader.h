#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/read/byte_source.h"
#include "engine/read/log_blocks.h"
#include "engine/read/log_file.h"
#include "engine/run_observer.h"

namespace kerno {

// Opens the text of a log read front to back, as OpenByteSource does, perhaps having read
// past some of it already: the reading counts what the source gives from where it stands.
using TextOpener = std::function<std::unique_ptr<ByteSource>(const LogFile& log,
                                                             std::function<void()> interrupted)>;

// What a reading takes of one log: of a plain regular file, bytes [from, to), both where a line
// starts, to at most the file's size when opened; of any other log, the text that `open`
// gives, or all of it when `open` is empty.
struct LogRead {
  const LogFile* log = nullptr;
  std::uint64_t from = 0;
  std::uint64_t to = std::numeric_limits<std::uint64_t>::max();
  TextOpener open{};
};

// Reads the log files once as one log, the lines of each file in its place after those of the
// files before it, on WorkerCount(jobs) worker threads. A plain regular file is split into
// chunks read in parallel; the compressed files (gzip, zstd, xz, bzip2), pipes and devices are
// read front to back, up to WorkerCount(jobs) of them at once, and their blocks are scanned in
// parallel. Block numbers follow the files' order, whichever file is read first: the earliest
// block holds the first file's first line, the latest one the last file's last line. The blocks
// never split a line, each file's last line ends at the file's end, and the same log gives the
// same lines whatever the number of threads and the sizes. A line too long to be held whole
// (kHeldPastChunk) is streamed through visit.scanLong instead, and what the scan made of it
// goes to visit.longLine as a block of its own, in its place among the others. Throws RunError
// with the read-error message when a read fails or a regular file became shorter than it was
// when opened (CheckedRead). Each file's first line starts where its reading does.
void ReadLogBlocks(const std::vector<LogRead>& logs, unsigned jobs, const LogVisitor& visit,
                   RunObserver* observer = nullptr, const ReadSizes& sizes = {});
// The same, of every log whole.
void ReadLogBlocks(const std::vector<const LogFile*>& logs, unsigned jobs, const LogVisitor& visit,
                   RunObserver* observer = nullptr, const ReadSizes& sizes = {});

}  // namespace kerno
