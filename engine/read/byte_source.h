#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/read/log_file.h"

namespace kerno {

// The log's text as a stream of bytes, read front to back: the file's own bytes, or the
// text a gzip file holds (recognised by its first bytes; concatenated members are one text).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into `into`; 0 only at the end of the text. Throws RunError with the
  // read-error message when the file cannot be read or does not decompress.
  virtual std::size_t Read(char* into, std::size_t n) = 0;
  // How many of the file's own bytes have been consumed, for progress.
  virtual std::uint64_t Consumed() const = 0;
};

// Whether the file starts like a gzip file. Reads the first bytes of a regular file without
// moving anything; for other files OpenByteSource decides.
bool IsGzipFile(const LogFile& log);

// `interrupted` is called while a read waits for data (a pipe whose writer is slow), every
// 200 ms and when a signal interrupts the read; it may throw to give up, and otherwise the
// read goes on waiting.
std::unique_ptr<ByteSource> OpenByteSource(const LogFile& log,
                                           std::function<void()> interrupted = {});

}  // namespace kerno
