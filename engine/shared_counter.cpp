#include "shared_counter.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include "worker_threads.h"

namespace kerno {

namespace {

constexpr std::size_t kShards = 64;
// About this many names in all the workers' own counters together, whatever their number.
constexpr std::size_t kLocalNames = 1u << 18;

struct Count {
  std::string_view name;
  std::uint64_t count;
};

}  // namespace

SharedCounter::SharedCounter(unsigned workers)
    : localLimit_(std::max<std::size_t>(4096, kLocalNames / std::max(1u, workers))) {
  for (std::size_t i = 0; i < kShards; ++i) shards_.push_back(std::make_unique<Shard>());
}

void SharedCounter::Absorb(NameCounter& local) {
  if (local.size() == 0) return;
  std::vector<std::vector<Count>> byShard(kShards);
  local.ForEach([&](std::string_view name, std::uint64_t count) {
    byShard[std::hash<std::string_view>{}(name) % kShards].push_back({name, count});
  });
  for (std::size_t i = 0; i < kShards; ++i) {
    if (byShard[i].empty()) continue;
    Shard& shard = *shards_[i];
    std::lock_guard<std::mutex> hold(shard.lock);
    for (const Count& c : byShard[i]) shard.names.Add(c.name, c.count);
  }
  local = NameCounter();
}

void SharedCounter::AbsorbAll(const std::vector<NameCounter*>& locals) {
  std::atomic<bool> stop{false};
  RunOnThreads(static_cast<unsigned>(locals.size()), stop, [&](unsigned i) { Absorb(*locals[i]); });
}

NameCounter SharedCounter::Collect() {
  // The largest shard is kept and the others are added to it, each freed once added.
  auto largest = std::max_element(shards_.begin(), shards_.end(), [](const auto& a, const auto& b) {
    return a->names.size() < b->names.size();
  });
  NameCounter all = std::move((*largest)->names);
  for (auto& shard : shards_) {
    all.Merge(shard->names);
    shard->names = NameCounter();
  }
  return all;
}

}  // namespace kerno
