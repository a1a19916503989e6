#include "engine/read/zstd_source.h"

// The allocator hooks are part of libzstd's advanced interface, which its shared library has.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <string>

#include "engine/read/compressed_input.h"
#include "engine/read/decompressor_memory.h"

namespace kerno {

namespace {

// The reason of libzstd's error code, and its own words for it. Bytes that start no frame
// after a whole frame are no zstd data at all.
std::string ReasonOf(std::size_t status, bool afterFrame) {
  const char* const words = ZSTD_getErrorName(status);
  switch (ZSTD_getErrorCode(status)) {
    case ZSTD_error_prefix_unknown:
      return DecompressorReason(afterFrame ? kTrailingGarbage : kCompressedHeaderDamaged, words);
    case ZSTD_error_checksum_wrong:
      return DecompressorReason(kCompressedCheckFailed, words);
    case ZSTD_error_memory_allocation:
    case ZSTD_error_frameParameter_windowTooLarge:
      return DecompressorReason(kDecompressorMemory, words);
    case ZSTD_error_version_unsupported:
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_parameter_unsupported:
    case ZSTD_error_dictionary_wrong:
      return DecompressorReason(kCompressedUnsupported, words);
    default:
      return DecompressorReason(kCompressedDamaged, words);
  }
}

// libzstd's streaming decompression, which goes on from one frame into the next by itself.
// Its window is limited to what `zstd -dc` accepts without being told more (128 MiB), and taken
// within the decompressors' budget.
class ZstdSource : public ByteSource {
 public:
  ZstdSource(const LogFile& log, std::unique_ptr<FileSource> file)
      : log_(log), input_(std::move(file)), memory_([this] { input_.Interrupted(); }) {
    stream_ = ZSTD_createDStream_advanced(
        {&DecompressorMemory::ZstdAllocate, &DecompressorMemory::Release, &memory_});
    if (stream_ == nullptr) {
      memory_.RethrowInterruption();
      ThrowResourceShortage(log.name(),
                            DecompressorReason(kDecompressorMemory, "Allocation error"));
    }
  }
  ~ZstdSource() override { ZSTD_freeDStream(stream_); }

  std::size_t Read(char* into, std::size_t n) override {
    ZSTD_outBuffer out{into, n, 0};
    while (!finished_ && out.pos == 0) {
      if (in_.pos == in_.size && !atEnd_) Refill();
      const std::size_t inBefore = in_.pos;
      const std::size_t status = ZSTD_decompressStream(stream_, &out, &in_);
      if (ZSTD_isError(status)) Fail(status, frameEnded_);
      if (in_.pos != inBefore || out.pos != 0) {
        // 0: a frame is decoded and flushed, and the next byte starts another frame.
        frameEnded_ = status == 0;
      } else if (atEnd_) {
        if (!frameEnded_) Fail(kCompressedCutShort);
        finished_ = true;
      }
    }
    return out.pos;
  }

  std::uint64_t Consumed() const override { return input_.Consumed(in_.size - in_.pos); }

 private:
  void Refill() {
    const CompressedInput::Fill fill = input_.Next();
    in_ = {fill.bytes, fill.size, 0};
    atEnd_ = fill.size == 0;
  }

  [[noreturn]] void Fail(const std::string& reason) { ThrowLogReadError(log_.name(), reason); }
  // Memory that ran out is a shortage, which fewer workers may not meet; a stop while the
  // decompressor waited for memory is the stop.
  [[noreturn]] void Fail(std::size_t status, bool afterFrame) {
    if (ZSTD_getErrorCode(status) == ZSTD_error_memory_allocation) {
      memory_.RethrowInterruption();
      ThrowResourceShortage(log_.name(), ReasonOf(status, afterFrame));
    }
    Fail(ReasonOf(status, afterFrame));
  }

  const LogFile& log_;
  CompressedInput input_;
  DecompressorMemory memory_;
  ZSTD_DStream* stream_ = nullptr;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool frameEnded_ = false;
  bool atEnd_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> OpenZstdSource(const LogFile& log, std::unique_ptr<FileSource> file) {
  return std::make_unique<ZstdSource>(log, std::move(file));
}

}  // namespace kerno
