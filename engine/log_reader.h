#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kerno {

// The log, opened for reading. Throws RunError with the log-open message when the file
// cannot be opened or is not a file that can be read.
class LogFile {
 public:
  explicit LogFile(const std::string& name);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  const struct stat& status() const { return status_; }

 private:
  std::string name_;
  int fd_ = -1;
  struct stat status_ {};
};

// Receives one block of whole lines: [begin, end), the last line ended by LF, CR LF or CR
// unless it is the last line of the log. kScanPadding bytes after end are readable. Blocks
// are numbered in file order; `worker` (0 to jobs - 1) tells which thread is calling, so that
// each can count into its own tallies.
using BlockVisitor =
    std::function<void(unsigned worker, std::size_t block, const char* begin, const char* end)>;

// The number of worker threads a request for `jobs` gets (0: every core).
unsigned WorkerCount(unsigned jobs);

// Reads the whole log once, on WorkerCount(jobs) threads. A regular file is split into
// chunks read in parallel; anything else (a pipe, a device) is read front to back. The
// blocks never split a line, and the same file gives the same lines whatever the number of
// threads and chunk size. chunkSize 0 chooses one by the number of threads. Throws RunError
// with the read-error message when a read fails.
void ReadLogBlocks(const LogFile& log, unsigned jobs, const BlockVisitor& visit,
                   std::uint64_t chunkSize = 0);

}  // namespace kerno
