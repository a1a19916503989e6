#include "engine/read/compressed_input.h"

namespace kerno {

namespace {

// Large enough that a fill costs little beside decompressing it; small enough to stay in the
// decompressor's cache.
constexpr std::size_t kFillSize = 256u << 10;

}  // namespace

CompressedInput::CompressedInput(std::unique_ptr<FileSource> file)
    : file_(std::move(file)), buffer_(kFillSize) {}

CompressedInput::Fill CompressedInput::Next() {
  const std::size_t got = file_->Read(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
  return {buffer_.data(), got};
}

}  // namespace kerno
