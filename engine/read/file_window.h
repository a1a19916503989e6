#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/contract.h"
#include "engine/read/log_file.h"
#include "engine/read/mapped_file_range.h"
#include "engine/scan/line_scan.h"

namespace kerno {

namespace file_window_detail {

inline bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// The reason a mapped read fails when the file is cut short under it.
inline constexpr const char* kShortenedWhileRead = "File became shorter while it was read";

}  // namespace file_window_detail

// A window of the file held in memory: bytes [start, start + size) and kScanPadding readable
// bytes after them, either mapped or read into a buffer.
class FileWindow {
 public:
  FileWindow(const LogFile& log, std::uint64_t fileSize, bool mapped)
      : log_(log), fileSize_(fileSize), mapped_(mapped) {}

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
    if (mapped_) {
      if (Map(to)) return;
      mapped_ = false;
      size_ = 0;
    }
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
      const ssize_t got =
          pread(log_.fd(), bytes + size_, want - size_, static_cast<off_t>(start_ + size_));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowLogReadError(log_.name(), std::strerror(errno));
      }
      if (got == 0) {
        // The file became shorter while it was read: what is left is all there is.
        fileSize_ = start_ + size_;
        break;
      }
      size_ += static_cast<std::size_t>(got);
    }
    std::memset(bytes + size_, 0, kScanPadding);
  }

  // The mapped bytes that the scan was given are the file's only if none of them went missing
  // meanwhile. A file cut short within the window (a rotation that truncates it in place) left
  // zeros where the scan read the lost bytes, in lines it may have counted: the run fails, as
  // it does for a page that the disk failed to give.
  void CheckMapping() const {
    if (!mapped_) return;
    if (ShorterThan(start_ + size_))
      ThrowLogReadError(log_.name(), file_window_detail::kShortenedWhileRead);
    if (mapping_.Faulted()) ThrowLogReadError(log_.name(), std::strerror(EIO));
  }

  std::uint64_t fileSize() const { return fileSize_; }
  // Byte `pos`; 0 (no line end) past a file that became shorter.
  char At(std::uint64_t pos) {
    if (pos >= start_ + size_) Extend(std::max(pos + 1, start_ + 2 * (size_ + 1)));
    if (pos >= start_ + size_) return 0;
    return bytes_[static_cast<std::size_t>(pos - start_)];
  }
  const char* Pointer(std::uint64_t pos) const {
    KERNO_ASSERT(pos >= start_ && pos - start_ <= size_);
    return bytes_ + static_cast<std::size_t>(pos - start_);
  }

  // The first line end in [pos, limit) (limit when there is none), loading as much as it
  // takes; limit is at most the file's size.
  std::uint64_t FindLineEnd(std::uint64_t pos, std::uint64_t limit) {
    while (pos < limit) {
      const std::uint64_t held = std::min(start_ + size_, limit);
      if (pos < held) {
        const char* p = Pointer(pos);
        const char* end = Pointer(held);
        const char* hit = std::find_if(p, end, file_window_detail::IsLineEnd);
        if (hit != end) return pos + static_cast<std::uint64_t>(hit - p);
        pos = held;
      }
      if (pos >= limit || start_ + size_ >= fileSize_) break;
      Extend(start_ + size_ + std::max<std::uint64_t>(size_, 1 << 16));
    }
    return limit;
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
  std::size_t LeadIn(const char* base) const {
    return static_cast<std::size_t>((start_ - reinterpret_cast<std::uintptr_t>(base)) % kCopyAlign);
  }

  bool ShorterThan(std::uint64_t size) const {
    struct stat now;
    return fstat(log_.fd(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) < size;
  }

  // Maps [start, to) afresh. A file that became shorter is read from then on, which finds
  // what is left.
  bool Map(std::uint64_t to) {
    if (ShorterThan(fileSize_)) return false;
    const char* at = mapping_.Map(log_.fd(), fileSize_, start_, to, kScanPadding);
    if (at == nullptr) return false;
    bytes_ = at;
    size_ = static_cast<std::size_t>(to - start_);
    return true;
  }

  const LogFile& log_;
  std::uint64_t fileSize_;
  bool mapped_;
  std::uint64_t start_ = 0;
  std::size_t size_ = 0;
  const char* bytes_ = nullptr;  // byte start_
  MappedFileRange mapping_;
  std::vector<char> data_;
};

}  // namespace kerno
