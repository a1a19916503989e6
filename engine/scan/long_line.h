#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kerno {

// A line too long to be held whole, as the reader hands it to the scan: its bytes a piece at a
// time, front to back, and a way to have bytes again once they have streamed past. Offsets are
// those of bytes in the line, from 0.
class LongLine {
 public:
  virtual ~LongLine() = default;

  // The next piece of the line, without its line end; empty once the line is done. A piece
  // stays valid until the next call, and kScanPadding bytes after it are readable.
  virtual std::string_view Next() = 0;

  // Whether bytes must be handed to Keep() to be read again: a stream's must, a regular file
  // reads them again from where they lie.
  virtual bool NeedsKeep() const = 0;

  // Keeps bytes [at, at + bytes.size()) of the line for a later Reread().
  virtual void Keep(std::uint64_t at, std::string_view bytes) = 0;

  // Bytes [at, at + n) of the line into `into`: bytes that were kept, or any of the file's.
  virtual void Reread(std::uint64_t at, char* into, std::size_t n) = 0;
};

}  // namespace kerno
