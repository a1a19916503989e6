#include "engine/read/gzip_source.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/contract.h"
#include "engine/read/compressed_input.h"
#include "engine/read/gzip_header.h"

namespace kerno {

namespace {

constexpr unsigned char kMemberStart = 0x1f;

// The reason, and ISA-L's code in zlib's words.
std::string ReasonOf(int status) {
  switch (status) {
    case ISAL_INVALID_BLOCK:
      return DecompressorReason(kCompressedDamaged, "invalid compressed block");
    case ISAL_INVALID_SYMBOL:
      return DecompressorReason(kCompressedDamaged, "invalid code in the compressed data");
    case ISAL_INVALID_LOOKBACK:
      return DecompressorReason(kCompressedDamaged, "invalid distance too far back");
    case ISAL_INCORRECT_CHECKSUM:
      return DecompressorReason(kCompressedCheckFailed, "incorrect data check");
    case ISAL_NEED_DICT:
      return DecompressorReason(kCompressedUnsupported, "needs a preset dictionary");
    default:
      return DecompressorReason(kCompressedDamaged, "invalid compressed data");
  }
}

// ISA-L's inflate of each member's deflate data, which checks the CRC and the length in the
// member's trailer. The header is read here: ISA-L 2.30 misreads a header whose file name
// arrives in two pieces.
class GzipSource : public ByteSource {
 public:
  GzipSource(const LogFile& log, std::unique_ptr<FileSource> file)
      : log_(log), input_(std::move(file)) {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_GZIP_NO_HDR_VER;
  }

  std::size_t Read(char* into, std::size_t n) override {
    const std::uint32_t room = static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 30));
    state_.next_out = reinterpret_cast<std::uint8_t*>(into);
    state_.avail_out = room;
    while (!finished_ && state_.avail_out == room) {
      if (state_.block_state == ISAL_BLOCK_FINISH && !NextMember()) break;
      if (state_.avail_in == 0 && !atEnd_) Refill();
      if (!header_.Done()) {
        ReadHeader();
        continue;
      }
      const std::uint32_t inBefore = state_.avail_in;
      const int status = isal_inflate(&state_);
      if (status != ISAL_DECOMP_OK) Fail(ReasonOf(status));
      const bool progressed = state_.avail_in != inBefore || state_.avail_out != room;
      // ISA-L takes in every byte it is given, keeping what it cannot use yet.
      KERNO_ASSERT(progressed || atEnd_ || state_.block_state == ISAL_BLOCK_FINISH);
      if (!progressed && atEnd_ && state_.block_state != ISAL_BLOCK_FINISH)
        Fail(kCompressedCutShort);
    }
    return static_cast<std::size_t>(room - state_.avail_out);
  }

  std::uint64_t Consumed() const override { return input_.Consumed(state_.avail_in); }

 private:
  // After a member: starts the next one; false at the end of the file.
  bool NextMember() {
    if (state_.avail_in == 0 && !atEnd_) Refill();
    if (state_.avail_in == 0) {
      finished_ = true;
      return false;
    }
    if (state_.next_in[0] == 0) {
      // Zero padding ends the data, as for gzip; anything after it is no member.
      if (!input_.ZerosToTheEnd(state_.next_in, state_.avail_in)) Fail(kTrailingGarbage);
      state_.avail_in = 0;
      finished_ = true;
      return false;
    }
    if (state_.next_in[0] != kMemberStart) Fail(kTrailingGarbage);
    std::uint8_t* const next = state_.next_in;
    const std::uint32_t left = state_.avail_in;
    isal_inflate_reset(&state_);
    state_.crc_flag = ISAL_GZIP_NO_HDR_VER;
    state_.next_in = next;
    state_.avail_in = left;
    header_ = GzipHeader();
    return true;
  }

  void ReadHeader() {
    if (state_.avail_in == 0) Fail(kCompressedCutShort);
    const unsigned char* bytes = state_.next_in;
    std::size_t size = state_.avail_in;
    if (const char* invalid = header_.Take(bytes, size))
      Fail(DecompressorReason(kCompressedHeaderDamaged, invalid));
    state_.next_in = const_cast<std::uint8_t*>(bytes);
    state_.avail_in = static_cast<std::uint32_t>(size);
  }

  void Refill() {
    const CompressedInput::Fill fill = input_.Next();
    state_.next_in = const_cast<std::uint8_t*>(fill.bytes);
    state_.avail_in = static_cast<std::uint32_t>(fill.size);
    atEnd_ = fill.size == 0;
  }

  [[noreturn]] void Fail(const std::string& reason) { ThrowLogReadError(log_.name(), reason); }

  const LogFile& log_;
  CompressedInput input_;
  GzipHeader header_;
  inflate_state state_{};  // zeroed: isal_inflate_init sets only some of its fields
  bool atEnd_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> OpenGzipSource(const LogFile& log, std::unique_ptr<FileSource> file) {
  return std::make_unique<GzipSource>(log, std::move(file));
}

}  // namespace kerno
