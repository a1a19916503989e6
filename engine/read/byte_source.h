#pragma once

#include <cstddef>
#include <cstdint>

namespace kerno {

// The log's text as a stream of bytes, read front to back: the file's own bytes, or the text
// a compressed file holds.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into `into`; 0 only at the end of the text. Throws RunError with the
  // read-error message when the file cannot be read or does not decompress.
  virtual std::size_t Read(char* into, std::size_t n) = 0;
  // How many of the file's own bytes have been consumed, for progress.
  virtual std::uint64_t Consumed() const = 0;
};

}  // namespace kerno
