/*
 * Hands out one long line piece by piece through a window that is reloaded for each piece, and
 * reads earlier parts again straight from the file. Next moves pos_ forward until a line end or
 * the file's end, while Reread uses its own position and leaves the window and pos_ alone.
 */
#include "engine/read/file_long_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kerno {

FileLongLine::FileLongLine(const LogFile& log, std::uint64_t start, std::uint64_t end,
                           ReadProgress& progress, std::size_t piece, std::function<void()> between)
    : log_(log),
      window_(log, false, progress, end),
      between_(std::move(between)),
      start_(start),
      piece_(piece),
      pos_(start) {}

std::string_view FileLongLine::Next() {
  if (done_) return {};
  if (given_ && between_) between_();
  given_ = true;
  const std::uint64_t to = std::min(window_.fileSize(), pos_ + piece_);
  window_.Load(pos_, to);
  const std::uint64_t end = window_.FindLineEnd(pos_, to);
  // With pieces of 100 bytes, a line of 250 comes as 100, 100 and 50. One of 200 that a line end
  // follows gives an empty third piece, as its end lies just past the second.
  done_ = end < to || to == window_.fileSize();
  const std::string_view piece(window_.Pointer(pos_), static_cast<std::size_t>(end - pos_));
  pos_ = end;
  return piece;
}

void FileLongLine::Reread(std::uint64_t at, char* into, std::size_t n) {
  // A long part is read in steps, the run asked between them.
  constexpr std::size_t kStep = std::size_t{16} << 20;
  std::uint64_t pos = start_ + at;
  while (n > 0) {
    const ssize_t got = pread(log_.fd(), into, std::min(n, kStep), static_cast<off_t>(pos));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowLogReadError(log_.name(), std::strerror(errno));
    }
    // No bytes before n is used up means the file has become shorter, so the read fails rather
    // than leave part of `into` unfilled.
    if (got == 0) ThrowLogReadError(log_.name(), kShortenedWhileRead);
    pos += static_cast<std::uint64_t>(got);
    into += got;
    n -= static_cast<std::size_t>(got);
    if (n > 0 && between_) between_();
  }
}

}  // namespace kerno
