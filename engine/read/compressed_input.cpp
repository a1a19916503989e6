#include "engine/read/compressed_input.h"

#include <cstring>

namespace kerno {

namespace {

// Large enough that a fill costs little beside decompressing it; small enough to stay in the
// decompressor's cache.
constexpr std::size_t kFillSize = 256u << 10;

}  // namespace

CompressedInput::CompressedInput(std::unique_ptr<FileSource> file)
    : file_(std::move(file)), buffer_(kKeptBytes + kFillSize) {}

CompressedInput::Fill CompressedInput::Next() {
  // The last kKeptBytes bytes taken, whichever fills they came from, lie right before
  // buffer_[kKeptBytes + held_].
  std::memmove(buffer_.data(), buffer_.data() + held_, kKeptBytes);
  unsigned char* const into = buffer_.data() + kKeptBytes;
  held_ = file_->Read(reinterpret_cast<char*>(into), kFillSize);
  return {into, held_};
}

}  // namespace kerno
