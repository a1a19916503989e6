#include "engine/read/compressed_input.h"

#include <algorithm>

namespace kerno {

namespace {

// Large enough that a fill costs little beside decompressing it; small enough to stay in the
// decompressor's cache.
constexpr std::size_t kFillSize = 256u << 10;

}  // namespace

std::string DecompressorReason(const char* reason, std::string_view words) {
  return std::string(reason) + "（" + std::string(words) + "）";
}

CompressedInput::CompressedInput(std::unique_ptr<FileSource> file)
    : file_(std::move(file)), buffer_(kFillSize) {}

CompressedInput::Fill CompressedInput::Next() {
  const std::size_t got = file_->Read(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
  return {buffer_.data(), got};
}

bool CompressedInput::ZerosToTheEnd(const unsigned char* rest, std::size_t size) {
  const auto zeros = [](const unsigned char* bytes, std::size_t n) {
    return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
  };
  if (!zeros(rest, size)) return false;
  for (Fill fill = Next(); fill.size != 0; fill = Next())
    if (!zeros(fill.bytes, fill.size)) return false;
  return true;
}

}  // namespace kerno
