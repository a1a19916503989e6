#include "log_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "line_scan.h"
#include "run_command.h"

namespace kerno {

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void ThrowReadError(const std::string& name, int error) {
  throw RunError(RunError::Kind::FileError,
                 std::string(kLogReadFailed) + "\n" + name + "\n" + Reason(error));
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A window of the file held in memory: bytes [start, start + size) and zeroed padding.
class FileWindow {
 public:
  FileWindow(const LogFile& log, std::uint64_t fileSize) : log_(log), fileSize_(fileSize) {}

  // Holds [from, to) (clipped to the file) and drops what was held before.
  void Load(std::uint64_t from, std::uint64_t to) {
    start_ = from;
    size_ = 0;
    Extend(to);
  }

  // Holds everything up to `to` as well (clipped to the file).
  void Extend(std::uint64_t to) {
    to = std::min(to, fileSize_);
    if (to <= start_ + size_) return;
    const std::size_t want = static_cast<std::size_t>(to - start_);
    if (data_.size() < want + kScanPadding) data_.resize(want + want / 2 + kScanPadding);
    while (size_ < want) {
      const ssize_t got = pread(log_.fd(), data_.data() + size_, want - size_,
                                static_cast<off_t>(start_ + size_));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowReadError(log_.name(), errno);
      }
      if (got == 0) {
        // The file became shorter while it was read: what is left is all there is.
        fileSize_ = start_ + size_;
        break;
      }
      size_ += static_cast<std::size_t>(got);
    }
    std::memset(data_.data() + size_, 0, kScanPadding);
  }

  std::uint64_t fileSize() const { return fileSize_; }
  char At(std::uint64_t pos) {
    if (pos >= start_ + size_) Extend(std::max(pos + 1, start_ + 2 * (size_ + 1)));
    return data_[static_cast<std::size_t>(pos - start_)];
  }
  const char* Pointer(std::uint64_t pos) const {
    return data_.data() + static_cast<std::size_t>(pos - start_);
  }

  // The first line end at or after `pos` (the file's size when there is none), loading as
  // much as it takes.
  std::uint64_t FindLineEnd(std::uint64_t pos) {
    while (true) {
      const std::uint64_t held = start_ + size_;
      if (pos < held) {
        const char* p = Pointer(pos);
        const char* end = Pointer(held);
        const char* hit = std::find_if(p, end, IsLineEnd);
        if (hit != end) return pos + static_cast<std::uint64_t>(hit - p);
        pos = held;
      }
      if (held >= fileSize_) return fileSize_;
      Extend(held + std::max<std::uint64_t>(size_, 1 << 16));
    }
  }

  // Where the line that holds the byte before `pos` ends, its line end included: so the
  // first line starting at or after `pos`.
  std::uint64_t NextLineStart(std::uint64_t pos) {
    if (pos == 0) return 0;
    if (pos >= fileSize_) return fileSize_;
    const char before = At(pos - 1);
    if (before == '\n') return pos;
    if (before == '\r') return At(pos) == '\n' ? pos + 1 : pos;
    return PastLineEnd(FindLineEnd(pos));
  }

  std::uint64_t PastLineEnd(std::uint64_t end) {
    if (end >= fileSize_) return fileSize_;
    if (At(end) == '\r' && end + 1 < fileSize_ && At(end + 1) == '\n') return end + 2;
    return end + 1;
  }

 private:
  const LogFile& log_;
  std::uint64_t fileSize_;
  std::uint64_t start_ = 0;
  std::size_t size_ = 0;
  std::vector<char> data_;
};

std::uint64_t ChunkSize(unsigned workers) {
  // Each worker holds about one chunk; keep their sum small whatever the core count.
  const std::uint64_t total = 32u << 20;
  return std::clamp<std::uint64_t>(total / workers, 256u << 10, 4u << 20);
}

void ReadInParallel(const LogFile& log, unsigned workers, const BlockVisitor& visit,
                    std::uint64_t chunk) {
  const std::uint64_t fileSize = static_cast<std::uint64_t>(log.status().st_size);
  const std::uint64_t chunks = (fileSize + chunk - 1) / chunk;
  workers = static_cast<unsigned>(std::min<std::uint64_t>(workers, std::max<std::uint64_t>(chunks, 1)));

  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;

  auto work = [&](unsigned worker) {
    try {
      FileWindow window(log, fileSize);
      for (std::uint64_t k = next++; k < chunks && !failed; k = next++) {
        const std::uint64_t chunkStart = k * chunk;
        const std::uint64_t chunkEnd = std::min(fileSize, chunkStart + chunk);
        window.Load(chunkStart == 0 ? 0 : chunkStart - 1, chunkEnd + (1 << 16));
        // A chunk holds the lines that start in it. A line that starts before the chunk
        // belongs to an earlier one, even when its end lies here.
        std::uint64_t begin;
        if (chunkStart == 0) {
          begin = 0;
        } else {
          const char before = window.At(chunkStart - 1);
          if (before == '\n') {
            begin = chunkStart;
          } else if (before == '\r') {
            begin = window.At(chunkStart) == '\n' ? chunkStart + 1 : chunkStart;
          } else {
            const std::uint64_t lineEnd = window.FindLineEnd(chunkStart);
            if (lineEnd >= chunkEnd) continue;  // no line starts in this chunk
            begin = window.PastLineEnd(lineEnd);
          }
        }
        const std::uint64_t end = window.NextLineStart(chunkEnd);
        if (begin >= end) continue;
        visit(worker, static_cast<std::size_t>(k), window.Pointer(begin), window.Pointer(end));
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };

  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work, w);
  work(0);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

// A pipe or device: read front to back; the partial last line of each read waits for the next.
void ReadInSequence(const LogFile& log, const BlockVisitor& visit) {
  constexpr std::size_t kRead = 4u << 20;
  std::vector<char> data(kRead + kScanPadding);
  std::size_t held = 0;
  std::size_t block = 0;
  bool atEnd = false;
  while (!atEnd) {
    if (data.size() < held + kRead + kScanPadding) data.resize(held + kRead + kScanPadding);
    const ssize_t got = read(log.fd(), data.data() + held, kRead);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowReadError(log.name(), errno);
    }
    atEnd = got == 0;
    const std::size_t before = held;
    held += static_cast<std::size_t>(got);
    // Cut after the last line end; a final CR waits, since an LF may follow it. The bytes
    // held before this read hold no line end but perhaps that waiting CR.
    std::size_t cut = held;
    if (!atEnd) {
      cut = 0;
      for (std::size_t i = held; i > 0 && i + 1 >= before; --i) {
        const char c = data[i - 1];
        if (c == '\n' || (c == '\r' && i < held)) {
          cut = i;
          break;
        }
      }
    }
    if (cut == 0) continue;
    std::memset(data.data() + held, 0, kScanPadding);
    // The bytes after the cut stay in place during the visit: they belong to the next line,
    // which the cut's line end keeps apart from this block's lines.
    visit(0, block++, data.data(), data.data() + cut);
    std::memmove(data.data(), data.data() + cut, held - cut);
    held -= cut;
  }
}

}  // namespace

LogFile::LogFile(const std::string& name) : name_(name) {
  auto fail = [&](int error) {
    throw RunError(RunError::Kind::FileError,
                   std::string(kCannotOpenLog) + "\n" + name + "\n" + Reason(error));
  };
  fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  if (fstat(fd_, &status_) != 0) {
    const int error = errno;
    close(fd_);
    fail(error);
  }
  if (S_ISDIR(status_.st_mode)) {
    close(fd_);
    fail(EISDIR);
  }
}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

unsigned WorkerCount(unsigned jobs) {
  if (jobs != 0) return jobs;
  return std::max(1u, std::thread::hardware_concurrency());
}

void ReadLogBlocks(const LogFile& log, unsigned jobs, const BlockVisitor& visit,
                   std::uint64_t chunkSize) {
  if (S_ISREG(log.status().st_mode)) {
    const unsigned workers = WorkerCount(jobs);
    ReadInParallel(log, workers, visit, chunkSize != 0 ? chunkSize : ChunkSize(workers));
  } else {
    ReadInSequence(log, visit);
  }
}

}  // namespace kerno
