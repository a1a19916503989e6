#include "engine/read/stream_pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/contract.h"
#include "engine/read/byte_source.h"
#include "engine/read/byte_source_opener.h"
#include "engine/read/line_spill.h"
#include "engine/read/stream_long_line.h"
#include "engine/scan/line_scan.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace {

// The reading threads copy or decompress every block once anyway, and are the slower side:
// larger blocks cost them fewer rounds, each of which wakes a worker. The blocks of the pool
// together stay within a part of the processor's last cache, where the block that a worker
// has just given back still lies when a reading thread fills it again (bench/README.md has
// the figures).
std::size_t PipelineBlockSize(unsigned threads) {
  return std::clamp<std::size_t>((16u << 20) / threads, 256u << 10, 1u << 20);
}

// Whether the two logs are one pipe (or device) under two names, whose bytes go to whichever
// reads first: such logs are read one after another, by one thread.
bool OneStream(const LogFile& a, const LogFile& b) {
  return !a.IsRegular() && !b.IsRegular() && a.status().st_dev == b.status().st_dev &&
         a.status().st_ino == b.status().st_ino;
}

// What one reading thread takes at a time: a log, or the logs that are one stream, in order.
std::vector<std::vector<StreamedLog>> ReadingTasks(const std::vector<StreamedLog>& logs) {
  std::vector<std::vector<StreamedLog>> tasks;
  for (const StreamedLog& streamed : logs) {
    const auto same = std::find_if(tasks.begin(), tasks.end(), [&](const auto& task) {
      return OneStream(*task.front().log, *streamed.log);
    });
    if (same != tasks.end()) {
      same->push_back(streamed);
    } else {
      tasks.push_back({streamed});
    }
  }
  return tasks;
}

// The front-to-back readings. With one log to read (or one worker), a reading thread of its
// own reads it and cuts blocks at line ends, and the workers scan them. With several, the
// workers themselves read them, as many at a time as there are workers: a worker that reads
// scans its own blocks unless another worker waits for one, so that the processors are not
// shared by more threads than there are workers, and the blocks are scanned while they are
// still in the reading worker's cache.
class BlockPipeline {
 public:
  BlockPipeline(std::size_t tasks, unsigned workers, const LogVisitor& visit, std::size_t block)
      : workers_(workers),
        readers_(static_cast<unsigned>(std::min<std::size_t>(tasks, workers))),
        ownReader_(tasks == 1 || workers == 1),
        visit_(visit),
        block_(block != 0 ? block : PipelineBlockSize(readers_ + workers)),
        free_(readers_ + workers),
        tasksLeft_(tasks) {}

  void Run(const std::vector<std::vector<StreamedLog>>& tasks, ReadProgress& progress) {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};
    // The next task's index, or none when every task is taken.
    const auto claim = [&]() -> std::optional<std::size_t> {
      const std::size_t t = stop ? tasks.size() : next++;
      if (t < tasks.size()) return t;
      return std::nullopt;
    };
    const auto read = [&](std::size_t t, std::optional<unsigned> worker) {
      for (const StreamedLog& streamed : tasks[t]) {
        const auto interrupted = [&] {
          if (stop) throw GivenUp{};
          progress.Advance(0);
        };
        const std::unique_ptr<ByteSource> source = streamed.open
                                                       ? streamed.open(*streamed.log, interrupted)
                                                       : OpenByteSource(*streamed.log, interrupted);
        Produce(*source, *streamed.log, streamed.firstBlock, progress, stop, worker);
        if (stop) return;
      }
      TaskDone();
    };
    const unsigned ownReaders = ownReader_ ? readers_ : 0;
    RunOnThreads(ownReaders + workers_, stop, [&](unsigned thread) {
      if (thread < ownReaders) {
        while (const std::optional<std::size_t> t = claim()) read(*t, std::nullopt);
        return;
      }
      const unsigned worker = thread - ownReaders;
      Consume(worker, stop, [&] {
        if (ownReader_) return false;
        const std::optional<std::size_t> t = claim();
        if (t) read(*t, worker);
        return t.has_value();
      });
    });
  }

 private:
  struct Block {
    std::vector<char> data;
    std::size_t size = 0;
    std::uint64_t number = 0;
    std::unique_ptr<CompactLine> longLine;  // what the scan made of a long line, instead
  };

  // Reads `source` into blocks numbered from `number` on. A reading thread of its own hands
  // every block to the workers; a worker that reads (`worker`) hands a block over only when
  // another worker waits for one, and then deals with what it was handed meanwhile, as a
  // waiting worker does. A line longer than a block is streamed through the long line's scan
  // here, and what the scan made of it is handed over as a block of its own.
  void Produce(ByteSource& source, const LogFile& log, std::uint64_t number, ReadProgress& progress,
               const std::atomic<bool>& stop, std::optional<unsigned> worker) {
    std::vector<char> carry;
    LineSpill spill(log.name());
    bool atEnd = false;
    // From 0: the first bytes, read to recognise the format, are the file's too.
    std::uint64_t consumed = 0;
    const auto advance = [&] {
      const std::uint64_t now = source.Consumed();
      progress.Advance(now - consumed);
      consumed = now;
    };
    while (!atEnd) {
      std::optional<Block> taken = TakeFree(stop);
      if (!taken) return;
      Block& block = *taken;
      // Room for the carried bytes and a block's worth after them. The buffer is reserved
      // to the size it needs and no more, since its capacity would otherwise double, the
      // first time the carry made it a few bytes short, for every buffer of the pool.
      const std::size_t need = carry.size() + block_ + kScanPadding;
      if (need > block.data.capacity()) block.data.reserve(need + kLineMargin);
      block.data.resize(need);
      if (!carry.empty()) std::memcpy(block.data.data(), carry.data(), carry.size());
      std::size_t held = carry.size();
      while (held < block.data.size() - kScanPadding && !atEnd) {
        const std::size_t got =
            source.Read(block.data.data() + held, block.data.size() - kScanPadding - held);
        atEnd = got == 0;
        held += got;
      }
      // The block ends after its last line end; a final CR waits, since an LF may follow it.
      // The carried bytes are searched too: after a long line they are the lines read with
      // its end.
      std::size_t cut = atEnd ? held : 0;
      for (std::size_t i = held; !atEnd && i > 0; --i) {
        const char c = block.data[i - 1];
        if (c == '\n' || (c == '\r' && i < held)) {
          cut = i;
          break;
        }
      }
      if (cut == 0 && !atEnd) {
        // No line end in a whole block: the line is streamed from the block on.
        StreamLongLine line(source, block.data, held, spill, [&] {
          if (stop) throw GivenUp{};
          advance();
        });
        block.longLine = std::make_unique<CompactLine>(visit_.scanLong(line));
        carry.assign(line.Rest().begin(), line.Rest().end());
        atEnd = line.AtEnd();
        block.size = 0;
      } else {
        carry.assign(block.data.begin() + static_cast<std::ptrdiff_t>(cut),
                     block.data.begin() + static_cast<std::ptrdiff_t>(held));
        // The bytes after the cut are the next line's; a line end keeps them apart.
        std::memset(block.data.data() + held, 0, kScanPadding);
        KERNO_ASSERT(cut <= held && held + kScanPadding <= block.data.size());
        block.size = cut;
      }
      block.number = number++;
      advance();
      if (block.size == 0 && !block.longLine) {
        GiveBack(std::move(block));
      } else if (!worker) {
        Push(std::move(block), false);
      } else if (Push(std::move(block), true)) {
        if (visit_.idle) visit_.idle(*worker);
      } else {
        Visit(*worker, block);
        GiveBack(std::move(block));
      }
    }
  }

  void Visit(unsigned worker, const Block& block) {
    if (block.longLine) {
      visit_.longLine(worker, block.number, *block.longLine);
    } else {
      visit_.block(worker, block.number, block.data.data(), block.data.data() + block.size);
    }
  }

  // A worker without a block is idle every few milliseconds while it waits: when the reading is
  // the slower side (a compressed log), a block goes to whichever worker is first, one worker
  // can go without for many blocks in a row, and what the others handed it would pile up
  // unread all that time. Before it waits, a worker reads a log if `readOne` gives it one.
  // Once a thread has failed, the workers stop at their next block.
  template <class ReadOne>
  void Consume(unsigned worker, const std::atomic<bool>& stop, const ReadOne& readOne) {
    constexpr std::chrono::milliseconds kIdleEvery{4};
    for (;;) {
      bool closed = false;
      std::optional<Block> block = Pop(std::chrono::milliseconds::zero(), closed);
      if (!block && !closed && !stop && readOne()) continue;
      while (!block && !closed && !stop) {
        if (visit_.idle) visit_.idle(worker);
        block = Pop(kIdleEvery, closed);
      }
      if (!block || stop) return;
      Visit(worker, *block);
      GiveBack(std::move(*block));
    }
  }

  // A free block, waiting for one while the workers hold them all; none once a thread has
  // failed, since the workers then stop giving blocks back.
  std::optional<Block> TakeFree(const std::atomic<bool>& stop) {
    constexpr std::chrono::milliseconds kStopCheckEvery{20};
    std::unique_lock<std::mutex> hold(lock_);
    while (free_.empty()) {
      if (stop) return std::nullopt;
      freeChanged_.wait_for(hold, kStopCheckEvery);
    }
    Block b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void GiveBack(Block b) {
    b.longLine.reset();
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(std::move(b));
    freeChanged_.notify_one();
  }
  // Hands the block to the workers; `ifWaited`: only when more workers wait than there are
  // blocks ready for them (false: the block stays with the caller).
  bool Push(Block&& b, bool ifWaited) {
    std::lock_guard<std::mutex> hold(lock_);
    if (ifWaited && waiting_ <= ready_.size()) return false;
    ready_.push_back(std::move(b));
    readyChanged_.notify_one();
    return true;
  }
  // A ready block, waiting for one up to `wait`; none when the wait ran out, or when every
  // reading is done and every block taken (then `closed` is set).
  std::optional<Block> Pop(std::chrono::milliseconds wait, bool& closed) {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    readyChanged_.wait_for(hold, wait, [&] { return !ready_.empty() || tasksLeft_ == 0; });
    --waiting_;
    if (ready_.empty()) {
      closed = tasksLeft_ == 0;
      return std::nullopt;
    }
    Block b = std::move(ready_.front());
    ready_.pop_front();
    return b;
  }
  // A task read to its end: once every one is, the workers stop when no block is left.
  void TaskDone() {
    std::lock_guard<std::mutex> hold(lock_);
    if (--tasksLeft_ == 0) readyChanged_.notify_all();
  }

  unsigned workers_;
  unsigned readers_;  // the logs read at a time
  bool ownReader_;    // whether reading threads of their own read them, or the workers
  const LogVisitor& visit_;
  std::size_t block_;
  std::mutex lock_;
  // One thread is woken for each block: a worker for a ready one, a reading thread for a
  // free one.
  std::condition_variable readyChanged_;
  std::condition_variable freeChanged_;
  std::vector<Block> free_;
  std::deque<Block> ready_;
  std::size_t waiting_ = 0;  // workers waiting for a ready block
  std::size_t tasksLeft_;
};

}  // namespace

void ReadThroughPipeline(const std::vector<StreamedLog>& logs, unsigned workers,
                         const LogVisitor& visit, std::size_t block, ReadProgress& progress) {
  const std::vector<std::vector<StreamedLog>> tasks = ReadingTasks(logs);
  if (tasks.empty()) return;
  BlockPipeline(tasks.size(), workers, visit, block).Run(tasks, progress);
}

}  // namespace kerno
