#include "engine/read/line_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/read/log_file.h"

namespace kerno {

namespace {

bool AllZero(const char* p, std::size_t n) {
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

LineSpill::LineSpill(std::string logName) : logName_(std::move(logName)) {}

LineSpill::~LineSpill() {
  if (fd_ >= 0) close(fd_);
}

bool LineSpill::OpenFile() {
  if (opened_) return fd_ >= 0;
  opened_ = true;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + "/.kerno-line-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(name.c_str());
  }
  return fd_ >= 0;
}

void LineSpill::Keep(std::uint64_t at, std::string_view bytes) {
  // The bytes go in stretches of whole pages of the line; a stretch of zeros is left out.
  while (!bytes.empty()) {
    const std::size_t page = OpenFile() ? kPage : kMemoryPage;
    std::size_t n = std::min<std::size_t>(bytes.size(), page - at % page);
    if (AllZero(bytes.data(), n)) {
      at += n;
      bytes.remove_prefix(n);
      continue;
    }
    // The pages up to the next one of zeros, at once.
    while (n < bytes.size()) {
      const std::size_t next = std::min(page, bytes.size() - n);
      if (AllZero(bytes.data() + n, next)) break;
      n += next;
    }
    Write(at, bytes.substr(0, n));
    at += n;
    bytes.remove_prefix(n);
  }
}

void LineSpill::Write(std::uint64_t at, std::string_view bytes) {
  if (fd_ >= 0) {
    used_ = true;
    while (!bytes.empty()) {
      const ssize_t put = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowLogReadError(logName_, std::strerror(errno));
      }
      at += static_cast<std::uint64_t>(put);
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return;
  }
  while (!bytes.empty()) {
    const std::uint64_t index = at / kMemoryPage;
    const std::size_t offset = static_cast<std::size_t>(at % kMemoryPage);
    const std::size_t n = std::min(bytes.size(), kMemoryPage - offset);
    std::unique_ptr<char[]>& page = pages_[index];
    if (!page) page = std::make_unique<char[]>(kMemoryPage);  // zeroed
    std::memcpy(page.get() + offset, bytes.data(), n);
    at += n;
    bytes.remove_prefix(n);
  }
}

void LineSpill::Read(std::uint64_t at, char* into, std::size_t n) {
  if (fd_ < 0) {
    while (n > 0) {
      const std::size_t offset = static_cast<std::size_t>(at % kMemoryPage);
      const std::size_t k = std::min(n, kMemoryPage - offset);
      const auto page = pages_.find(at / kMemoryPage);
      if (page == pages_.end()) {
        std::memset(into, 0, k);
      } else {
        std::memcpy(into, page->second.get() + offset, k);
      }
      at += k;
      into += k;
      n -= k;
    }
    return;
  }
  while (n > 0) {
    const ssize_t got = pread(fd_, into, n, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowLogReadError(logName_, std::strerror(errno));
    }
    if (got == 0) {
      // Past the file's end: bytes of zero pages that were left out, after the last written.
      std::memset(into, 0, n);
      return;
    }
    at += static_cast<std::uint64_t>(got);
    into += got;
    n -= static_cast<std::size_t>(got);
  }
}

void LineSpill::Clear() {
  pages_.clear();
  if (fd_ >= 0 && used_) {
    used_ = false;
    // The next line's zero pages read as holes only in an emptied file: one that cannot be
    // emptied is left for a new one.
    if (ftruncate(fd_, 0) != 0) {
      close(fd_);
      fd_ = -1;
      opened_ = false;
    }
  }
}

}  // namespace kerno
