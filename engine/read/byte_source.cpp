/*
 * Gives a log's text as one forward stream, whether the file is plain or gzip. OpenByteSource
 * reads up to two bytes to tell them apart and hands them to a fresh FileSource, which gives them
 * back first. For gzip a GzipSource sits on top, pulling compressed bytes from that FileSource and
 * inflating them. Both sources keep a reference to the LogFile, so it must outlive them, and
 * reading moves the descriptor's own position, so one log serves one stream at a time.
 */
#include "engine/read/byte_source.h"

#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kerno {

namespace {

constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};

// The file's own bytes; `head` holds bytes already read to recognise the format.
class FileSource : public ByteSource {
 public:
  FileSource(const LogFile& log, std::string head, std::function<void()> interrupted)
      : log_(log), head_(std::move(head)), interrupted_(std::move(interrupted)) {
    // The head was already taken from the descriptor, so it counts as consumed before any of it is
    // given out.
    consumed_ = head_.size();
  }

  std::size_t Read(char* into, std::size_t n) override {
    // A read that reaches the end of the head returns short instead of going on to the file: with
    // 2 head bytes and n = 100 it gives 2.
    if (headUsed_ < head_.size()) {
      const std::size_t k = std::min(n, head_.size() - headUsed_);
      std::memcpy(into, head_.data() + headUsed_, k);
      headUsed_ += k;
      return k;
    }
    while (true) {
      WaitForData();
      const ssize_t got = read(log_.fd(), into, n);
      if (got >= 0) {
        consumed_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) ThrowLogReadError(log_.name(), std::strerror(errno));
      if (interrupted_) interrupted_();
    }
  }

  std::uint64_t Consumed() const override { return consumed_; }

 private:
  // A pipe whose writer is slow may keep a read waiting for a long time: meanwhile the run
  // is asked now and then whether it should stop.
  void WaitForData() {
    // A wait on a regular file is not worth polling for, and without a callback there is nobody to
    // ask, so the read itself may block.
    if (log_.IsRegular() || !interrupted_) return;
    pollfd wait{log_.fd(), POLLIN, 0};
    while (poll(&wait, 1, 200) == 0) interrupted_();
  }

  const LogFile& log_;
  std::string head_;
  std::size_t headUsed_ = 0;
  std::uint64_t consumed_ = 0;
  std::function<void()> interrupted_;
};

// The text inside gzip members, one after another, as `gzip -dc` gives it.
class GzipSource : public ByteSource {
 public:
  GzipSource(const LogFile& log, std::unique_ptr<FileSource> file)
      : log_(log), file_(std::move(file)), input_(1 << 18) {
    // Zeroed allocator fields make zlib use its own, and avail_in = 0 makes the first Read fill
    // the input.
    std::memset(&stream_, 0, sizeof stream_);
    // 15 is the largest window; adding 16 makes zlib accept only the gzip wrapper and check its
    // trailer.
    if (inflateInit2(&stream_, 15 + 16) != Z_OK) Fail("cannot start decompression");
  }
  ~GzipSource() override { inflateEnd(&stream_); }

  std::size_t Read(char* into, std::size_t n) override {
    if (finished_) return 0;
    stream_.next_out = reinterpret_cast<Bytef*>(into);
    // avail_out is 32 bits wide: an n of 4 GiB cast directly would become 0, so a call is held to
    // 1 GiB.
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    // Goes round until at least one byte is out, since returning 0 would tell the caller that the
    // text has ended. Headers and empty members give no output.
    while (stream_.avail_out == static_cast<uInt>(std::min<std::size_t>(n, 1u << 30))) {
      if (stream_.avail_in == 0 && !FillInput()) {
        // The file ends: fine between members, a truncated file within one.
        if (inMember_) Fail("unexpected end of file");
        finished_ = true;
        break;
      }
      if (!inMember_) {
        inMember_ = true;
        if (stream_.next_in[0] != kGzipMagic[0]) Fail("trailing garbage after the compressed data");
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        inMember_ = false;
        // The reset keeps next_in and avail_in, so a member that starts in the same fill is read
        // on from there.
        if (inflateReset(&stream_) != Z_OK) Fail("cannot restart decompression");
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        Fail(stream_.msg != nullptr ? stream_.msg : "invalid compressed data");
      }
    }
    return static_cast<std::size_t>(reinterpret_cast<char*>(stream_.next_out) - into);
  }

  // Bytes fetched but not yet inflated are left out: 262144 read with 100000 still waiting gives
  // 162144.
  std::uint64_t Consumed() const override { return file_->Consumed() - stream_.avail_in; }

 private:
  bool FillInput() {
    const std::size_t got = file_->Read(input_.data(), input_.size());
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream_.avail_in = static_cast<uInt>(got);
    return got > 0;
  }
  [[noreturn]] void Fail(const std::string& reason) { ThrowLogReadError(log_.name(), reason); }

  const LogFile& log_;
  std::unique_ptr<FileSource> file_;
  std::vector<char> input_;
  z_stream stream_;
  bool inMember_ = false;
  bool finished_ = false;
};

}  // namespace

bool IsGzipFile(const LogFile& log) {
  unsigned char head[2];
  ssize_t got;
  do {
    // pread leaves the descriptor's position alone, so a later stream still starts at the first
    // byte.
    got = pread(log.fd(), head, 2, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowLogReadError(log.name(), std::strerror(errno));
  return got == 2 && head[0] == kGzipMagic[0] && head[1] == kGzipMagic[1];
}

std::unique_ptr<ByteSource> OpenByteSource(const LogFile& log, std::function<void()> interrupted) {
  std::string head;
  char byte;
  auto source = std::make_unique<FileSource>(log, std::string(), interrupted);
  while (head.size() < 2) {
    const std::size_t got = source->Read(&byte, 1);
    if (got == 0) break;
    head += byte;
  }
  const bool gzip = head.size() == 2 && static_cast<unsigned char>(head[0]) == kGzipMagic[0] &&
                    static_cast<unsigned char>(head[1]) == kGzipMagic[1];
  auto file = std::make_unique<FileSource>(log, std::move(head), std::move(interrupted));
  if (gzip) return std::make_unique<GzipSource>(log, std::move(file));
  return file;
}

}  // namespace kerno
