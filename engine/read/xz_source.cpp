#include "engine/read/xz_source.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/read/compressed_input.h"
#include "engine/read/decompressor_memory.h"

namespace kerno {

namespace {

// The reason, and liblzma's code in the words `xz` uses for it.
std::string ReasonOf(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR:
      return DecompressorReason(kDecompressorMemory, "cannot allocate memory");
    case LZMA_MEMLIMIT_ERROR:
      return DecompressorReason(kDecompressorMemory, "memory usage limit reached");
    case LZMA_FORMAT_ERROR:
      return DecompressorReason(kCompressedHeaderDamaged, "file format not recognized");
    case LZMA_OPTIONS_ERROR:
      return DecompressorReason(kCompressedUnsupported, "unsupported options");
    case LZMA_DATA_ERROR:
      return DecompressorReason(kCompressedDamaged, "compressed data is corrupt");
    case LZMA_BUF_ERROR:
      return kCompressedCutShort;
    default:
      return DecompressorReason(kDecompressorFailed, "internal error (bug)");
  }
}

// liblzma's .xz decoder, told that the streams are concatenated: it reads them all and the
// padding between them, and fails on anything else after the last. Its dictionary, as large as
// the file's header asks (1.5 GiB at most), is taken within the decompressors' budget.
class XzSource : public ByteSource {
 public:
  XzSource(const LogFile& log, std::unique_ptr<FileSource> file)
      : log_(log), input_(std::move(file)), memory_([this] { input_.Interrupted(); }) {
    allocator_ = {&DecompressorMemory::LzmaAllocate, &DecompressorMemory::Release, &memory_};
    stream_.allocator = &allocator_;
    const lzma_ret status = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
    if (status != LZMA_OK) {
      lzma_end(&stream_);  // what it took, as the destructor does not run
      Fail(status);
    }
  }
  ~XzSource() override { lzma_end(&stream_); }

  std::size_t Read(char* into, std::size_t n) override {
    stream_.next_out = reinterpret_cast<std::uint8_t*>(into);
    stream_.avail_out = n;
    while (!finished_ && stream_.avail_out == n) {
      if (stream_.avail_in == 0 && !atEnd_) {
        const CompressedInput::Fill fill = input_.Next();
        stream_.next_in = fill.bytes;
        stream_.avail_in = fill.size;
        atEnd_ = fill.size == 0;
      }
      // At the end of the file the decoder is told so: it then checks that the last stream
      // is whole.
      const lzma_ret status = lzma_code(&stream_, atEnd_ ? LZMA_FINISH : LZMA_RUN);
      if (status == LZMA_STREAM_END) {
        finished_ = true;
      } else if (status != LZMA_OK) {
        Fail(status);
      }
    }
    return n - stream_.avail_out;
  }

  std::uint64_t Consumed() const override { return input_.Consumed(stream_.avail_in); }

 private:
  // Memory that ran out is a shortage, which fewer workers may not meet; a stop while the
  // decoder waited for memory is the stop.
  [[noreturn]] void Fail(lzma_ret status) {
    if (status == LZMA_MEM_ERROR) {
      memory_.RethrowInterruption();
      ThrowResourceShortage(log_.name(), ReasonOf(status));
    }
    ThrowLogReadError(log_.name(), ReasonOf(status));
  }

  const LogFile& log_;
  CompressedInput input_;
  DecompressorMemory memory_;
  lzma_allocator allocator_{};
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool atEnd_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> OpenXzSource(const LogFile& log, std::unique_ptr<FileSource> file) {
  return std::make_unique<XzSource>(log, std::move(file));
}

}  // namespace kerno
