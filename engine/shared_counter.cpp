#include "shared_counter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "count_queue.h"
#include "worker_threads.h"

namespace kerno {

namespace {

constexpr std::size_t kShards = 64;
// About this many names in all the workers' own counters together, whatever their number.
constexpr std::size_t kLocalNames = 1u << 16;

// The shard of a name: hash bits that neither choose a slot (the low bits) in any table of
// realistic size nor form the tag (the top bits), so that the names of one shard still
// spread over its whole table and keep their full tags.
std::size_t ShardOf(std::uint64_t hash) {
  return (hash >> 38) & (kShards - 1);
}

struct Count {
  std::string_view name;
  std::uint64_t count;
  std::uint64_t hash;
};

}  // namespace

SharedCounter::SharedCounter(unsigned workers)
    // A lone worker holds each name once anyway: it keeps all of them.
    : localLimit_(workers <= 1 ? SIZE_MAX
                               : std::max<std::size_t>(4096, kLocalNames / std::max(1u, workers))) {
  for (std::size_t i = 0; i < kShards; ++i) shards_.push_back(std::make_unique<Shard>());
}

void SharedCounter::Absorb(NameCounter& local) {
  if (local.size() == 0) return;
  // The counts ordered by shard (a counting sort), so that each shard is locked once.
  std::vector<Count> counts(local.size());
  std::size_t starts[kShards + 1] = {};
  std::size_t n = 0;
  local.ForEach([&](std::string_view name, std::uint64_t count) {
    const std::uint64_t hash = NameCounter::Hash(name);
    counts[n++] = Count{name, count, hash};
    ++starts[ShardOf(hash) + 1];
  });
  for (std::size_t i = 0; i < kShards; ++i) starts[i + 1] += starts[i];
  std::vector<Count> byShard(n);
  std::size_t next[kShards];
  std::copy(starts, starts + kShards, next);
  for (const Count& c : counts) byShard[next[ShardOf(c.hash)]++] = c;

  for (std::size_t i = 0; i < kShards; ++i) {
    if (starts[i] == starts[i + 1]) continue;
    Shard& shard = *shards_[i];
    std::lock_guard<std::mutex> hold(shard.lock);
    CountQueue queue;
    for (std::size_t j = starts[i]; j < starts[i + 1]; ++j)
      queue.Add(shard.names, byShard[j].name, byShard[j].hash, byShard[j].count);
    queue.Flush();
  }
  local.Clear();
}

void SharedCounter::AbsorbAll(const std::vector<NameCounter*>& locals) {
  // A single counter with all the names (one worker's) is taken over as it is.
  std::size_t holding = 0;
  for (NameCounter* local : locals) holding += local->size() != 0 ? 1 : 0;
  const bool sharedEmpty = std::all_of(shards_.begin(), shards_.end(),
                                       [](const auto& shard) { return shard->names.size() == 0; });
  if (holding <= 1 && sharedEmpty) {
    for (NameCounter* local : locals)
      if (local->size() != 0) shards_[0]->names = std::move(*local);
    return;
  }
  std::atomic<bool> stop{false};
  RunOnThreads(static_cast<unsigned>(locals.size()), stop, [&](unsigned i) {
    Absorb(*locals[i]);
    *locals[i] = NameCounter();  // the workers are done: their memory goes back
  });
}

std::vector<const NameCounter*> SharedCounter::Shards() const {
  std::vector<const NameCounter*> parts;
  for (const auto& shard : shards_) parts.push_back(&shard->names);
  return parts;
}

}  // namespace kerno
