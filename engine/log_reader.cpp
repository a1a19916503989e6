#include "log_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "byte_source.h"
#include "line_scan.h"
#include "mapped_file_range.h"
#include "run_command.h"
#include "worker_threads.h"

namespace kerno {

namespace {

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// The reason a mapped read fails when the file is cut short under it.
constexpr const char* kShortenedWhileRead = "File became shorter while it was read";

// A window of the file held in memory: bytes [start, start + size) and kScanPadding readable
// bytes after them, either mapped or read into a buffer.
class FileWindow {
 public:
  FileWindow(const LogFile& log, std::uint64_t fileSize, bool mapped)
      : log_(log), fileSize_(fileSize), mapped_(mapped) {}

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
    if (ShorterThan(start_ + size_)) ThrowLogReadError(log_.name(), kShortenedWhileRead);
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
        const char* hit = std::find_if(p, end, IsLineEnd);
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
  // times faster into bytes aligned as they are: a GiB read at an offset one byte short of a
  // page into a buffer on 16 bytes took 0.45 s of system time, against 0.11 s aligned alike.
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

// Up to this many workers scan the file's pages in place, mapped, which spares them a copy of
// every byte. More workers read into buffers: their mappings, each made and dropped, would wait
// on one another in the kernel, and cost more than the copies.
constexpr unsigned kMostMappedWorkers = 2;

// Read past a chunk's end with it, so that the line across the end needs no second read
// (a longer line gets one).
constexpr std::uint64_t kLineMargin = 4096;

// A chunk read into a buffer is small enough that its copy is still in the worker's own cache
// when the scan reads it: the copy and the scan then cost one pass over memory, not two.
// Larger ones measured slower. Each worker holds one, so many workers get smaller ones: the
// buffers together stay within a few megabytes whatever their number.
// Workers that map their chunks copy nothing, and take larger ones. A chunk then spans whole
// 2 MiB stretches of the file, and the kernel maps each of them whose page-cache pages form
// one huge page (as a log read back from disk often does) with a single entry instead of
// 512: mapping such a log of 1 GiB took 30 ms instead of 100. Two workers unmap eight times
// less as well, and each unmapping stops the other worker to flush its address translations.
std::uint64_t ChunkSize(unsigned workers) {
  if (workers <= kMostMappedWorkers) return 4u << 20;
  constexpr std::uint64_t kLargest = 512u << 10;
  constexpr std::uint64_t kSmallest = 64u << 10;
  constexpr std::uint64_t kAllBuffers = 8u << 20;
  return std::clamp<std::uint64_t>(kAllBuffers / std::max(workers, 1u), kSmallest, kLargest);
}

// The reading thread copies every block once anyway, and is the slower side: larger blocks
// cost it fewer rounds. Each worker holds about one; their sum stays small.
std::size_t PipelineBlockSize(unsigned workers) {
  return std::clamp<std::size_t>((32u << 20) / (workers + 1), 256u << 10, 4u << 20);
}

void ReadInParallel(const LogFile& log, std::uint64_t firstBlock, unsigned workers,
                    std::uint64_t chunk, const BlockVisitor& visit, ReadProgress& progress) {
  const std::uint64_t fileSize = static_cast<std::uint64_t>(log.status().st_size);
  const std::uint64_t chunks = (fileSize + chunk - 1) / chunk;
  workers = static_cast<unsigned>(std::clamp<std::uint64_t>(chunks, 1, workers));

  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> stop{false};
  const bool mapped = workers <= kMostMappedWorkers;
  RunOnThreads(workers, stop, [&](unsigned worker) {
    FileWindow window(log, fileSize, mapped);
    for (std::uint64_t k = next++; k < chunks && !stop; k = next++) {
      const std::uint64_t chunkStart = k * chunk;
      const std::uint64_t chunkEnd = std::min(fileSize, chunkStart + chunk);
      window.Load(chunkStart == 0 ? 0 : chunkStart - 1, chunkEnd + kLineMargin);
      // A chunk holds the lines that start in it. A line that starts before the chunk
      // belongs to an earlier one, even when its end lies here.
      std::uint64_t begin = 0;
      bool lineStarts = true;
      if (chunkStart != 0) {
        const char before = window.At(chunkStart - 1);
        if (before == '\n') {
          begin = chunkStart;
        } else if (before == '\r') {
          begin = window.At(chunkStart) == '\n' ? chunkStart + 1 : chunkStart;
        } else {
          // Only this chunk is searched: a line longer than many chunks is loaded by the
          // worker whose chunk it starts in, and by no other.
          const std::uint64_t lineEnd = window.FindLineEnd(chunkStart, chunkEnd);
          lineStarts = lineEnd < chunkEnd;
          if (lineStarts) begin = window.PastLineEnd(lineEnd);
        }
      }
      if (lineStarts) {
        const std::uint64_t end = window.NextLineStart(chunkEnd);
        if (begin < end) visit(worker, firstBlock + k, window.Pointer(begin), window.Pointer(end));
      }
      window.CheckMapping();
      progress.Advance(chunkEnd - chunkStart);
    }
  });
}

// The front-to-back reading: this thread reads and cuts blocks at line ends, the workers scan
// them. A block's buffer goes back to the pool once scanned, so memory stays bounded.
class BlockPipeline {
 public:
  BlockPipeline(unsigned workers, const BlockVisitor& visit, const WorkerIdle& idle)
      : workers_(workers),
        visit_(visit),
        idle_(idle),
        block_(PipelineBlockSize(workers)),
        free_(workers + 1) {}

  void Run(ByteSource& source, std::uint64_t firstBlock, ReadProgress& progress) {
    std::atomic<bool> stop{false};
    RunOnThreads(workers_ + 1, stop, [&](unsigned thread) {
      if (thread == 0) {
        try {
          Produce(source, firstBlock, progress, stop);
        } catch (...) {
          Close();
          throw;
        }
        Close();
      } else {
        Consume(thread - 1, stop);
      }
    });
  }

 private:
  struct Block {
    std::vector<char> data;
    std::size_t size = 0;
    std::uint64_t number = 0;
  };

  void Produce(ByteSource& source, std::uint64_t number, ReadProgress& progress,
               std::atomic<bool>& stop) {
    std::vector<char> carry;
    bool atEnd = false;
    std::uint64_t consumed = source.Consumed();
    while (!atEnd && !stop) {
      Block block = TakeFree();
      // Room for the carried bytes and a block's worth after them. The buffer is reserved
      // to the size it needs and no more, since its capacity would otherwise double, the
      // first time the carry made it a few bytes short, for every buffer of the pool.
      const std::size_t need = carry.size() + block_ + kScanPadding;
      if (need > block.data.capacity()) block.data.reserve(need + kLineMargin);
      block.data.resize(need);
      if (!carry.empty()) std::memcpy(block.data.data(), carry.data(), carry.size());
      std::size_t held = carry.size();
      std::size_t cut = 0;
      // Read until the block is full and holds a line end to cut after; a line longer than
      // a block makes the block grow.
      while (true) {
        const std::size_t before = held;
        while (held < block.data.size() - kScanPadding && !atEnd) {
          const std::size_t got =
              source.Read(block.data.data() + held, block.data.size() - kScanPadding - held);
          atEnd = got == 0;
          held += got;
        }
        if (atEnd) {
          cut = held;
          break;
        }
        // A final CR waits: an LF may follow it.
        for (std::size_t i = held; i > 0 && i + 1 >= before; --i) {
          const char c = block.data[i - 1];
          if (c == '\n' || (c == '\r' && i < held)) {
            cut = i;
            break;
          }
        }
        if (cut != 0) break;
        block.data.resize(block.data.size() * 2);
      }
      carry.assign(block.data.begin() + static_cast<std::ptrdiff_t>(cut),
                   block.data.begin() + static_cast<std::ptrdiff_t>(held));
      // The bytes after the cut are the next line's; a line end keeps them apart.
      std::memset(block.data.data() + held, 0, kScanPadding);
      block.size = cut;
      block.number = number++;
      const std::uint64_t now = source.Consumed();
      progress.Advance(now - consumed);
      consumed = now;
      if (cut == 0) {
        GiveBack(std::move(block));
      } else {
        Push(std::move(block));
      }
    }
  }

  // Keeps taking blocks after a failure, so that the reading thread never waits in vain.
  // A worker without a block is idle every few milliseconds while it waits: when the reading is
  // the slower side (a compressed log), a block goes to whichever worker is first, one worker
  // can go without for many blocks in a row, and what the others handed it would pile up
  // unread all that time.
  void Consume(unsigned worker, std::atomic<bool>& stop) {
    constexpr std::chrono::milliseconds kIdleEvery{4};
    std::exception_ptr failure;
    const auto attempt = [&](const auto& work) {
      if (stop) return;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
        stop = true;
      }
    };
    for (;;) {
      bool closed = false;
      std::optional<Block> block = Pop(std::chrono::milliseconds::zero(), closed);
      while (!block && !closed) {
        if (idle_) attempt([&] { idle_(worker); });
        block = Pop(kIdleEvery, closed);
      }
      if (!block) break;
      attempt([&] {
        visit_(worker, block->number, block->data.data(), block->data.data() + block->size);
      });
      GiveBack(std::move(*block));
    }
    if (failure) std::rethrow_exception(failure);
  }

  Block TakeFree() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !free_.empty(); });
    Block b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void GiveBack(Block b) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(std::move(b));
    changed_.notify_all();
  }
  void Push(Block b) {
    std::lock_guard<std::mutex> hold(lock_);
    ready_.push_back(std::move(b));
    changed_.notify_all();
  }
  // A ready block, waiting for one up to `wait`; none when the wait ran out, or when the
  // reading is done and every block taken (then `closed` is set).
  std::optional<Block> Pop(std::chrono::milliseconds wait, bool& closed) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, wait, [&] { return !ready_.empty() || closed_; });
    if (ready_.empty()) {
      closed = closed_;
      return std::nullopt;
    }
    Block b = std::move(ready_.front());
    ready_.pop_front();
    return b;
  }
  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    changed_.notify_all();
  }

  unsigned workers_;
  const BlockVisitor& visit_;
  const WorkerIdle& idle_;
  std::size_t block_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Block> free_;
  std::deque<Block> ready_;
  bool closed_ = false;
};

}  // namespace

void ReadProgress::Advance(std::uint64_t bytes) {
  if (observer_ == nullptr) return;
  observer_->Progress(done_ += bytes, total_);
  if (observer_->Cancelled()) throw RunError(RunError::Kind::Cancelled, "");
}

unsigned WorkerCount(unsigned jobs) {
  return std::min(jobs != 0 ? jobs : AvailableCores(), kMostWorkers);
}

void ReadLogBlocks(const std::vector<const LogFile*>& logs, unsigned jobs,
                   const BlockVisitor& visit, RunObserver* observer, std::uint64_t chunkSize,
                   const WorkerIdle& idle) {
  std::uint64_t total = 0;
  for (const LogFile* log : logs)
    if (log->IsRegular()) total += static_cast<std::uint64_t>(log->status().st_size);
  ReadProgress progress(observer, total);

  const unsigned workers = WorkerCount(jobs);
  // Each file's block numbers lie above those of the files before it.
  std::uint64_t firstBlock = 0;
  for (const LogFile* log : logs) {
    if (log->IsRegular() && !IsGzipFile(*log)) {
      ReadInParallel(*log, firstBlock, workers, chunkSize != 0 ? chunkSize : ChunkSize(workers),
                     visit, progress);
    } else {
      std::unique_ptr<ByteSource> source = OpenByteSource(*log, [&] { progress.Advance(0); });
      BlockPipeline(workers, visit, idle).Run(*source, firstBlock, progress);
    }
    firstBlock += std::uint64_t{1} << 40;
  }
}

}  // namespace kerno
