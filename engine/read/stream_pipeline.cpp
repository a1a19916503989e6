#include "engine/read/stream_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "base/contract.h"
#include "engine/scan/line_scan.h"
#include "engine/worker_threads.h"

namespace kerno {

namespace {

// The reading thread copies every block once anyway, and is the slower side: larger blocks
// cost it fewer rounds. Each worker holds about one; their sum stays small.
std::size_t PipelineBlockSize(unsigned workers) {
  return std::clamp<std::size_t>((32u << 20) / (workers + 1), 256u << 10, 4u << 20);
}

// The front-to-back reading: this thread reads and cuts blocks at line ends, the workers scan
// them.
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
      KERNO_ASSERT(cut <= held && held + kScanPadding <= block.data.size());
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

void ReadThroughPipeline(ByteSource& source, std::uint64_t firstBlock, unsigned workers,
                         const BlockVisitor& visit, const WorkerIdle& idle,
                         ReadProgress& progress) {
  BlockPipeline(workers, visit, idle).Run(source, firstBlock, progress);
}

}  // namespace kerno
