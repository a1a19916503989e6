#include "engine/read/stream_long_line.h"

#include <algorithm>
#include <utility>

#include "engine/read/file_window.h"
#include "engine/scan/line_scan.h"

namespace kerno {

StreamLongLine::StreamLongLine(ByteSource& source, std::vector<char>& buffer, std::size_t held,
                               LineSpill& spill, std::function<void()> between)
    : source_(source), buffer_(buffer), spill_(spill), between_(std::move(between)), to_(held) {}

StreamLongLine::~StreamLongLine() {
  spill_.Clear();
}

void StreamLongLine::Reread(std::uint64_t at, char* into, std::size_t n) {
  constexpr std::size_t kStep = std::size_t{16} << 20;
  for (std::size_t done = 0; done < n; done += kStep) {
    if (done != 0 && between_) between_();
    spill_.Read(at + done, into + done, std::min(kStep, n - done));
  }
}

std::string_view StreamLongLine::Next() {
  if (done_) return {};
  if (given_ && between_) between_();
  given_ = true;
  if (from_ == to_) {
    const std::size_t room = buffer_.size() - kScanPadding;
    from_ = 0;
    to_ = source_.Read(buffer_.data(), room);
    if (to_ == 0) {
      done_ = atEnd_ = true;
      return {};
    }
  }
  const char* begin = buffer_.data() + from_;
  const char* end = buffer_.data() + to_;
  const char* lineEnd = file_window_detail::FindLineEndIn(begin, end);
  const std::string_view piece(begin, static_cast<std::size_t>(lineEnd - begin));
  from_ = static_cast<std::size_t>(lineEnd - buffer_.data());
  if (lineEnd == end) return piece;
  done_ = true;
  // The line end, and the bytes after it; an LF after a CR belongs to the line end, even when
  // it has still to be read (into a byte of its own: the buffer holds the piece).
  std::size_t next = from_ + 1;
  if (*lineEnd == '\r') {
    if (next < to_) {
      if (buffer_[next] == '\n') ++next;
    } else {
      char after;
      if (source_.Read(&after, 1) == 0) {
        atEnd_ = true;
      } else if (after != '\n') {
        rest_.assign(1, after);
      }
    }
  }
  if (next < to_) rest_.assign(buffer_.data() + next, to_ - next);
  return piece;
}

}  // namespace kerno
