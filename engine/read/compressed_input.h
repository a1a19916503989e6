#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/messages.h"
#include "engine/read/file_source.h"

namespace kerno {

// A reason of messages.h followed by the decompressor's own words in brackets:
// "<reason>（<words>）".
std::string DecompressorReason(const char* reason, std::string_view words);

// The compressed bytes of a log, read through its file source into a buffer for the
// decompressor to take from.
class CompressedInput {
 public:
  explicit CompressedInput(std::unique_ptr<FileSource> file);

  // Reads the next bytes once the decompressor has taken all the others; an empty fill
  // (size 0) at the end of the file. The bytes stay valid until the next fill.
  struct Fill {
    const unsigned char* bytes;
    std::size_t size;
  };
  Fill Next();

  // Asks the run whether to go on (FileSource::Interrupted), for a decompressor that waits.
  void Interrupted() const { file_->Interrupted(); }

  // The file's bytes consumed while `unused` bytes of the last fill are still untaken.
  std::uint64_t Consumed(std::size_t unused) const { return file_->Consumed() - unused; }

  // Whether the `size` untaken bytes at `rest` and every byte after them to the end of the file
  // are zero: the padding that tape and block tools add after the compressed data, which
  // `gzip -dc` and `bzip2 -dc` take as its end. Reads on to the end of the file, or to its
  // first byte that is not zero; the fill's bytes are then all taken.
  bool ZerosToTheEnd(const unsigned char* rest, std::size_t size);

 private:
  std::unique_ptr<FileSource> file_;
  std::vector<unsigned char> buffer_;
};

}  // namespace kerno
