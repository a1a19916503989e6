// The costs of counting and ranking apart from the log scan: counting names on the hot path,
// merging the workers' counters, and ranking and listing a log's distinct names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/count/count_queue.h"
#include "engine/count/counter_merge.h"
#include "engine/count/name_counter.h"
#include "engine/rank/list_order.h"
#include "engine/rank/name_collator.h"
#include "engine/rank/ranking.h"

namespace kerno {
namespace {

// Joins the pieces by appending (GCC 12 warns falsely on "literal" + std::string).
std::string Join(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view p : pieces) joined.append(p);
  return joined;
}

// Content names as a busy site's log has them: pages, dated articles, images, and query
// strings that make most names distinct. Deterministic, so that runs compare.
std::vector<std::string> MakeNames(std::size_t count, std::uint32_t seed) {
  static const char* const kWords[] = {"news",  "blog",  "item",   "search", "archive", "photo",
                                       "tokyo", "osaka", "garden", "camera", "travel",  "recipe"};
  std::mt19937 random(seed);
  const auto word = [&] { return std::string_view(kWords[random() % std::size(kWords)]); };
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(random() % 10'000'000);
    switch (random() % 4) {
      case 0:
        names.push_back(Join({"/cgi-bin/search.cgi?q=", word(), "+", word(), "&page=", n}));
        break;
      case 1:
        names.push_back(Join({"/", word(), "/20", std::to_string(10 + random() % 15), "/", word(),
                              "-", n, ".html"}));
        break;
      case 2:
        names.push_back(Join({"/products/item.php?id=", n, "&ref=", word()}));
        break;
      default:
        names.push_back(Join({"/", word(), "/index.html?s=", n}));
        break;
    }
  }
  return names;
}

std::vector<std::string> MakeHosts(std::size_t count) {
  std::vector<std::string> hosts;
  hosts.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    hosts.push_back(Join({"p", std::to_string(i), ".tokyo.example.ne.jp"}));
  return hosts;
}

// The shard of a name, by a hash of its own so that shards hold different names.
std::size_t NameHashShard(std::string_view name, std::size_t shards) {
  return std::hash<std::string_view>{}(name) % shards;
}

// Adding names that the counter already holds: the hot path of every counted line.
void BM_AddKnown(benchmark::State& state) {
  const std::vector<std::string> hosts = MakeHosts(static_cast<std::size_t>(state.range(0)));
  std::vector<std::string_view> order;
  std::mt19937 random(7);
  for (int i = 0; i < 1 << 20; ++i) order.push_back(hosts[random() % hosts.size()]);
  NameCounter counter;
  for (const std::string& h : hosts) counter.Add(h);
  for (auto _ : state)
    for (std::string_view name : order) counter.Add(name);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(order.size()));
}
BENCHMARK(BM_AddKnown)->Arg(1000)->Arg(100'000);

// The scan's own path: each counted line looks up its content name and its host key, in two
// counters through one queue that fetches ahead. Argument: distinct content names (a table
// far larger than the caches at 200,000, as on the 1 GiB benchmark log); a third as many
// host keys.
void BM_AddQueued(benchmark::State& state) {
  const auto distinct = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> names = MakeNames(distinct, 3);
  const std::vector<std::string> hosts = MakeHosts(distinct / 3);
  // The names stand one after the other, as in the log's blocks, so that reading them costs
  // what reading a log costs: the lookups' misses are the counters' own.
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  std::mt19937 random(11);
  for (int i = 0; i < 1 << 21; ++i) {
    text += names[random() % names.size()];
    const std::size_t nameEnd = text.size();
    text += hosts[random() % hosts.size()];
    ends.emplace_back(nameEnd, text.size());
  }
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  for (std::size_t i = 0, start = 0; i < ends.size(); start = ends[i++].second)
    lines.emplace_back(
        std::string_view(text).substr(start, ends[i].first - start),
        std::string_view(text).substr(ends[i].first, ends[i].second - ends[i].first));
  NameCounter contents;
  NameCounter keys;
  CountQueue contentQueue(contents);
  CountQueue keyQueue(keys);
  for (auto _ : state) {
    for (const auto& [name, host] : lines) {
      contentQueue.Add(name);
      keyQueue.Add(host);
    }
    contentQueue.Flush();
    keyQueue.Flush();
  }
  benchmark::DoNotOptimize(contents.size() + keys.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * lines.size()));
}
BENCHMARK(BM_AddQueued)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// Filling an empty counter with distinct names: arena, probing and table growth.
void BM_AddDistinct(benchmark::State& state) {
  const std::vector<std::string> names = MakeNames(1'000'000, 1);
  for (auto _ : state) {
    NameCounter counter;
    for (const std::string& name : names) counter.Add(name);
    benchmark::DoNotOptimize(counter.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_AddDistinct)->Unit(benchmark::kMillisecond);

// Merging four workers' counters of 250,000 names each, half of them shared.
void BM_Merge(benchmark::State& state) {
  const std::vector<std::string> shared = MakeNames(125'000, 2);
  std::vector<NameCounter> workers(4);
  for (std::size_t w = 0; w < workers.size(); ++w) {
    for (const std::string& name : shared) workers[w].Add(name, 3);
    for (const std::string& name : MakeNames(125'000, 10 + static_cast<std::uint32_t>(w)))
      workers[w].Add(name);
  }
  for (auto _ : state) {
    NameCounter all;
    for (const NameCounter& w : workers) MergeCounts(all, w);
    benchmark::DoNotOptimize(all.size());
  }
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

// Gathering 64 shards of 16,000 names each, no name in two of them, into the largest.
void BM_MergeShards(benchmark::State& state) {
  std::vector<std::string> names = MakeNames(64 * 16'000, 5);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<NameCounter> shards(64);
    for (std::size_t i = 0; i < names.size(); ++i)
      shards[NameHashShard(names[i], shards.size())].Add(names[i]);
    state.ResumeTiming();
    NameCounter all = std::move(shards[0]);
    for (NameCounter& shard : shards) MergeCounts(all, std::move(shard));
    benchmark::DoNotOptimize(all.size());
  }
}
BENCHMARK(BM_MergeShards)->Unit(benchmark::kMillisecond);

// About 1,000,000 distinct names with a long tail of counts; argument 1 gives every name
// the same count, the worst case for the limited rankings, whose candidates are then all
// names.
const NameCounter& MillionNames(bool equalCounts) {
  static const auto make = [](bool equal) {
    // Distinct names, added in an order of their own as a log would bring them.
    NameCounter distinct;
    for (const std::string& name : MakeNames(1'000'000, 4)) distinct.Add(name);
    std::vector<std::string_view> names;
    distinct.ForEach([&](std::string_view name, std::uint64_t) { names.push_back(name); });
    std::mt19937 random(3);
    std::shuffle(names.begin(), names.end(), random);
    std::geometric_distribution<int> tail(0.3);
    NameCounter counter;
    for (std::string_view name : names)
      counter.Add(name, equal ? 1 : 1 + static_cast<std::uint64_t>(tail(random)));
    return counter;
  };
  static const NameCounter withTail = make(false);
  static const NameCounter allEqual = make(true);
  return equalCounts ? allEqual : withTail;
}

void BM_RankRows(benchmark::State& state) {
  const NameCounter& names = MillionNames(state.range(1) != 0);
  const auto limit = static_cast<RowLimit>(state.range(0));
  const NameCollator collator("ja");
  for (auto _ : state) benchmark::DoNotOptimize(RankRows(names, collator, limit).size());
  state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(BM_RankRows)
    ->ArgNames({"limit", "equal"})
    ->Args({static_cast<int>(RowLimit::Top10), 0})
    ->Args({static_cast<int>(RowLimit::Top50), 0})
    ->Args({static_cast<int>(RowLimit::Top50), 1})
    ->Args({static_cast<int>(RowLimit::All), 0})
    ->Unit(benchmark::kMillisecond);

void BM_ListOrder(benchmark::State& state) {
  const NameCounter& names = MillionNames(false);
  const NameCollator collator("ja");
  for (auto _ : state) benchmark::DoNotOptimize(ListOrder(names, collator).size());
  state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(BM_ListOrder)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kerno

BENCHMARK_MAIN();
