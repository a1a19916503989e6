#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/contract.h"
#include "engine/read/log_file.h"
#include "engine/read/read_progress.h"
#include "engine/scan/line_scan.h"
#include "engine/scan/scan_path.h"

#if KERNO_SCAN_X86
#include <emmintrin.h>
#else
#include "engine/scan/byte_words.h"
#endif

namespace kerno {

namespace file_window_detail {

inline bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// The first LF or CR in [p, end), or end: 16 bytes at a time (8 without SSE2), since a long
// line is searched through all of its bytes.
inline const char* FindLineEndIn(const char* p, const char* end) {
#if KERNO_SCAN_X86
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#else
  for (; end - p >= 8; p += 8) {
    const std::uint64_t word = byte_words::Load(p);
    const std::uint64_t hits =
        byte_words::EqualBytes(word, '\n') | byte_words::EqualBytes(word, '\r');
    if (hits != 0) return p + __builtin_ctzll(hits) / 8;
  }
#endif
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

}  // namespace file_window_detail

// A window of the file held in memory: bytes [start, start + size) read into a buffer of its
// own, and kScanPadding zero bytes after them. The file is read as far as `end`, at most as far
// as it went when it was opened, and no further: to the window the file ends there. A file found
// shorter than it was (a rotation that truncates it in place) fails the reading, whether or not
// the window still needed the lost bytes. Between the steps of loading a long line, `progress`
// is asked whether the run goes on.
class FileWindow {
 public:
  FileWindow(const LogFile& log, ReadProgress& progress, std::uint64_t end)
      : log_(log),
        fileSize_(std::min(end, static_cast<std::uint64_t>(log.status().st_size))),
        progress_(progress) {}

  // Holds [from, to) (clipped to the file) and drops what was held before.
  void Load(std::uint64_t from, std::uint64_t to) {
    KERNO_ASSERT(from <= to);
    start_ = from;
    size_ = 0;
    Extend(to);
  }

  // Holds everything up to `to` as well (clipped to the file).
  void Extend(std::uint64_t to) {
    to = std::min(to, fileSize_);
    if (to <= start_ + size_) return;
    const std::size_t want = static_cast<std::size_t>(to - start_);
    // Exactly what a chunk needs; a long line that outgrows it grows it by half again.
    if (data_.size() < kCopyAlign + want + kScanPadding) {
      const std::size_t heldAt = size_ != 0 ? static_cast<std::size_t>(bytes_ - data_.data()) : 0;
      data_.resize(kCopyAlign + (data_.empty() ? want : want + want / 2) + kScanPadding);
      if (size_ != 0)
        std::memmove(data_.data() + LeadIn(data_.data()), data_.data() + heldAt, size_);
    }
    char* const bytes = data_.data() + LeadIn(data_.data());
    bytes_ = bytes;
    while (size_ < want) {
      const ssize_t got = pread(log_.fd(), bytes + size_, std::min(want - size_, kReadStep),
                                static_cast<off_t>(start_ + size_));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowLogReadError(log_.name(), std::strerror(errno));
      }
      if (got == 0) ThrowLogReadError(log_.name(), kShortenedWhileRead);
      size_ += static_cast<std::size_t>(got);
      if (size_ < want) progress_.Advance(0);
    }
    std::memset(bytes + size_, 0, kScanPadding);
  }

  std::uint64_t fileSize() const { return fileSize_; }
  // Byte `pos` of the file, pos < fileSize().
  char At(std::uint64_t pos) {
    KERNO_ASSERT(pos < fileSize_);
    if (pos >= start_ + size_) Extend(std::max(pos + 1, start_ + size_ + kAtLeast));
    return bytes_[static_cast<std::size_t>(pos - start_)];
  }
  const char* Pointer(std::uint64_t pos) const {
    KERNO_ASSERT(pos >= start_ && pos - start_ <= size_);
    return bytes_ + static_cast<std::size_t>(pos - start_);
  }

  // The first line end in [pos, limit) (limit when there is none), loading as much as it
  // takes and no more than up to limit, which is at most the file's size.
  std::uint64_t FindLineEnd(std::uint64_t pos, std::uint64_t limit) {
    while (pos < limit) {
      const std::uint64_t held = std::min(start_ + size_, limit);
      if (pos < held) {
        const char* p = Pointer(pos);
        const char* end = Pointer(held);
        const char* hit = file_window_detail::FindLineEndIn(p, end);
        if (hit != end) return pos + static_cast<std::uint64_t>(hit - p);
        pos = held;
      }
      if (pos >= limit || start_ + size_ >= fileSize_) break;
      progress_.Advance(0);
      Extend(std::min(limit, start_ + size_ + std::max<std::uint64_t>(size_, 1 << 16)));
    }
    return limit;
  }

  // Where the line that holds byte pos - 1 starts: after the last line end before pos, and at
  // `from`, a line start within the window, when there is none after it.
  std::uint64_t LineStartBefore(std::uint64_t pos, std::uint64_t from) const {
    KERNO_ASSERT(from <= pos);
    const char* first = Pointer(from);
    const char* p = Pointer(pos);
    while (p > first && !file_window_detail::IsLineEnd(p[-1])) --p;
    return from + static_cast<std::uint64_t>(p - first);
  }

  // Where the line that holds the byte before `pos` ends, its line end included: so the
  // first line starting at or after `pos`.
  std::uint64_t NextLineStart(std::uint64_t pos) {
    if (pos == 0) return 0;
    if (pos >= fileSize_) return fileSize_;
    const char before = At(pos - 1);
    if (before == '\n') return pos;
    if (before == '\r') return At(pos) == '\n' ? pos + 1 : pos;
    return PastLineEnd(FindLineEnd(pos, fileSize_));
  }

  std::uint64_t PastLineEnd(std::uint64_t end) {
    if (end >= fileSize_) return fileSize_;
    if (At(end) == '\r' && end + 1 < fileSize_ && At(end + 1) == '\n') return end + 2;
    return end + 1;
  }

 private:
  // Where in the buffer at `base` the byte at the window's start goes: at the same place
  // within a cache line as within the file's pages. The kernel copies file pages several
  // times faster into bytes aligned as they are (bench/README.md has the figures).
  static constexpr std::size_t kCopyAlign = 64;
  // The most that one read takes of a long line: a chunk is read at once.
  static constexpr std::size_t kReadStep = std::size_t{16} << 20;
  // What a window grows by at least for a byte beyond it.
  static constexpr std::uint64_t kAtLeast = 4096;
  std::size_t LeadIn(const char* base) const {
    return static_cast<std::size_t>((start_ - reinterpret_cast<std::uintptr_t>(base)) % kCopyAlign);
  }

  const LogFile& log_;
  const std::uint64_t fileSize_;
  ReadProgress& progress_;
  std::uint64_t start_ = 0;
  std::size_t size_ = 0;
  const char* bytes_ = nullptr;  // byte start_
  std::vector<char> data_;
};

}  // namespace kerno
