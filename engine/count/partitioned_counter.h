#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/contract.h"
#include "engine/count/count_queue.h"
#include "engine/count/hand_over_buffer.h"
#include "engine/count/name_counter.h"

namespace kerno {

// The counts that all worker threads of a run gather for one kind of name. The names are
// split by hash into one part for each worker, and each part is counted by its worker
// alone: a worker counts the names of its own part as it meets them, the first few
// thousand of the others in a small table of its own, puts the rest into its outgoing
// buffer for their part, hands those buffers over at the end of each block and then counts
// what the other workers handed to it. No table is shared or locked, each table holds a
// worker's share of the names, small enough to stay in its caches, and once Finish() has
// handed the small tables over each name is held in one part only.
class PartitionedCounter {
 public:
  explicit PartitionedCounter(unsigned workers);
  ~PartitionedCounter();

  // Counts `name` n times for worker `worker` (from 0). The name may view a block's buffer:
  // call Exchange(worker) before that buffer changes. A worker that has put many names for the
  // others hands them over at once, within the block, so that the buffers in flight stay
  // small whatever the number of workers.
  void Put(unsigned worker, std::string_view name, std::uint64_t n = 1) {
    KERNO_ASSERT(worker < parts_);
    Worker& w = *workers_[worker];
    const std::uint64_t hash = NameCounter::Hash(name);
    const std::size_t part = PartOf(hash);
    if (part == worker) return w.queue.Add(name, hash, n);
    // The first names a worker meets of the other parts are counted in a table of its own,
    // kept small enough for its caches: the names met most often are among them, and each is
    // handed over once, at the end, rather than every time it is met. So is every name longer
    // than a hand-over: handed over at once, it would be copied again by its part's worker
    // while its line (a long one, held for it) is still held.
    if (w.local.AddWithin(name, hash, n, name.size() >= handOverBytes_ ? SIZE_MAX : localNames_))
      return;
    w.outgoing[part].bytes.Append(name, hash, n);
    w.outgoingBytes += HandOverBuffer::kEntryHead + (n != 1 ? 8 : 0) + name.size();
    if (w.outgoingBytes >= handOverBytes_) Exchange(worker);
  }

  // Room for `names` distinct names in all, shared among the parts by hash, so that a counter
  // about to receive that many need not grow step by step. Only between the workers' turns.
  void Reserve(std::size_t names);

  // The end of a block for `worker`: its counts of its own part are added, its buffers are
  // handed over, and what it was handed is counted.
  void Exchange(unsigned worker);

  // Counts what is still waiting, once the workers are done, each part on a thread of its
  // own, the workers' own tables of other parts' names included; then Parts() holds every
  // count.
  void Finish();

  // The counts, one counter a part, each name in one of them only.
  std::vector<const NameCounter*> Parts() const;

 private:
  struct Mailbox {
    std::mutex lock;
    std::vector<HandOverBuffer> full;   // handed over, not yet counted
    std::vector<HandOverBuffer> spare;  // counted and emptied, to be filled again
  };
  // A buffer in cache lines of its own: its worker changes it on every name it puts, and
  // no other worker's data may share those lines.
  struct alignas(64) Outgoing {
    HandOverBuffer bytes;
  };
  struct alignas(64) Worker {
    NameCounter part;   // the names of this worker's part
    NameCounter local;  // the first names it met of the other parts, counted here
    CountQueue queue{part};
    std::vector<Outgoing> outgoing;     // one buffer for each part
    std::size_t outgoingBytes = 0;      // what they hold together
    std::vector<HandOverBuffer> taken;  // the buffers being counted
  };

  // What a worker puts for the others before it hands it over. Every worker holds a buffer
  // for every part, and each buffer settles at about the size it is filled to, so the buffers
  // of all workers take about workers x budget: the budget shrinks as the workers grow in
  // number, down to a size at which a hand-over still carries many names.
  static std::size_t HandOverBytes(std::size_t workers) {
    constexpr std::size_t kMost = 64 << 10, kLeast = 8 << 10, kAll = 1 << 20;
    return std::clamp(kAll / workers, kLeast, kMost);
  }

  // A buffer handed over is kept for use again up to this many times its budget.
  static constexpr std::size_t kLargestKept = 8;

  // How many names of other parts a worker counts in its own table: together the tables
  // take a few megabytes whatever the number of workers.
  static std::size_t LocalNames(std::size_t workers) {
    constexpr std::size_t kMost = 2048, kLeast = 256, kAll = (8 << 20) / 64;
    return workers == 1 ? 0 : std::clamp(kAll / workers, kLeast, kMost);
  }

  // A part by hash bits that choose neither a slot (the low bits) in any table of realistic
  // size nor the tag (the top bits), so that each part's names still spread over its table.
  std::size_t PartOf(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash >> 24) & 0xFFFF) * parts_ >> 16);
  }
  void Deliver(Worker& w);
  void CountHanded(unsigned worker);

  std::size_t parts_;
  std::size_t handOverBytes_;
  std::size_t localNames_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<Mailbox>> mailboxes_;
};

}  // namespace kerno
