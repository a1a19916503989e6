#include "engine/read/bzip2_source.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/read/compressed_input.h"
#include "engine/read/decompressor_memory.h"

namespace kerno {

namespace {

// The reason, and libbz2's code in the words `bzip2` uses for it.
std::string ReasonOf(int status) {
  switch (status) {
    case BZ_MEM_ERROR:
      return DecompressorReason(kDecompressorMemory, "cannot allocate memory");
    case BZ_DATA_ERROR:
      return DecompressorReason(kCompressedDamaged, "data integrity (CRC) error in data");
    case BZ_DATA_ERROR_MAGIC:
      return DecompressorReason(kCompressedHeaderDamaged,
                                "bad magic number (file not created by bzip2)");
    default:
      return DecompressorReason(kDecompressorFailed, "internal error");
  }
}

// libbz2's decompressor, started afresh for each stream. Its tables (up to 3.6 MB for the
// largest blocks) are taken within the decompressors' budget.
class Bzip2Source : public ByteSource {
 public:
  Bzip2Source(const LogFile& log, std::unique_ptr<FileSource> file)
      : log_(log), input_(std::move(file)), memory_([this] { input_.Interrupted(); }) {
    Start();
  }
  ~Bzip2Source() override {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }

  std::size_t Read(char* into, std::size_t n) override {
    const unsigned room = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
    stream_.next_out = into;
    stream_.avail_out = room;
    while (!finished_ && stream_.avail_out == room) {
      if (!started_ && !NextStream()) break;
      if (stream_.avail_in == 0 && !atEnd_) Refill();
      const unsigned inBefore = stream_.avail_in;
      const int status = BZ2_bzDecompress(&stream_);
      if (status == BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&stream_);
        started_ = false;
        ++streams_;
      } else if (status != BZ_OK) {
        if (streams_ > 0 && status == BZ_DATA_ERROR_MAGIC) Fail(kTrailingGarbage);
        Fail(status);
      } else if (atEnd_ && stream_.avail_in == inBefore && stream_.avail_out == room) {
        Fail(kCompressedCutShort);
      }
    }
    return room - stream_.avail_out;
  }

  std::uint64_t Consumed() const override { return input_.Consumed(stream_.avail_in); }

 private:
  void Start() {
    // Keep what is left of the last fill: the next stream starts there.
    char* const next = stream_.next_in;
    const unsigned left = stream_.avail_in;
    std::memset(&stream_, 0, sizeof stream_);
    stream_.bzalloc = &DecompressorMemory::Bzip2Allocate;
    stream_.bzfree = &DecompressorMemory::Release;
    stream_.opaque = &memory_;
    const int status = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (status != BZ_OK) Fail(status);
    stream_.next_in = next;
    stream_.avail_in = left;
    started_ = true;
  }

  // After a stream: starts the next one; false at the end of the file.
  bool NextStream() {
    char* const out = stream_.next_out;
    const unsigned room = stream_.avail_out;
    if (stream_.avail_in == 0 && !atEnd_) Refill();
    if (stream_.avail_in == 0) {
      finished_ = true;
      return false;
    }
    if (*stream_.next_in == 0) {
      // Zero padding ends the data, as for bzip2; anything after it is no stream.
      const auto* rest = reinterpret_cast<const unsigned char*>(stream_.next_in);
      if (!input_.ZerosToTheEnd(rest, stream_.avail_in)) Fail(kTrailingGarbage);
      stream_.avail_in = 0;
      finished_ = true;
      return false;
    }
    Start();
    stream_.next_out = out;
    stream_.avail_out = room;
    return true;
  }

  void Refill() {
    const CompressedInput::Fill fill = input_.Next();
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(fill.bytes));
    stream_.avail_in = static_cast<unsigned>(fill.size);
    atEnd_ = fill.size == 0;
  }

  [[noreturn]] void Fail(const std::string& reason) { ThrowLogReadError(log_.name(), reason); }
  // Memory that ran out is a shortage, which fewer workers may not meet; a stop while the
  // decompressor waited for memory is the stop.
  [[noreturn]] void Fail(int status) {
    if (status == BZ_MEM_ERROR) {
      memory_.RethrowInterruption();
      ThrowResourceShortage(log_.name(), ReasonOf(status));
    }
    Fail(ReasonOf(status));
  }

  const LogFile& log_;
  CompressedInput input_;
  DecompressorMemory memory_;
  bz_stream stream_{};
  bool started_ = false;
  int streams_ = 0;
  bool atEnd_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> OpenBzip2Source(const LogFile& log, std::unique_ptr<FileSource> file) {
  return std::make_unique<Bzip2Source>(log, std::move(file));
}

}  // namespace kerno
