#include "engine/rank/sample_sort.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/rank/key_sort.h"
#include "engine/threads/cancel_point.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace {

// The same order, settled by the cached first words where they differ: a key ends in its only
// zero byte, so the zeros that pad a short key's word never tie it with a longer key.
bool KeyBefore(const Keyed& a, const Keyed& b) {
  if (a.word != b.word) return a.word < b.word;
  return KeyedBefore(a.key(), a.name(), b.key(), b.name());
}

}  // namespace

KeyedArray SortKind(const std::vector<std::vector<Keyed>>& parts, bool ascii, unsigned threads) {
  constexpr std::size_t kSamplesPerPart = 256;
  std::vector<Keyed> sample;
  for (const std::vector<Keyed>& part : parts) {
    const std::size_t step = std::max<std::size_t>(1, part.size() / kSamplesPerPart);
    for (std::size_t i = 0; i < part.size(); i += step)
      if (part[i].ascii() == ascii) sample.push_back(part[i]);
  }
  std::sort(sample.begin(), sample.end(), KeyBefore);
  std::vector<Keyed> splitters;
  for (unsigned k = 1; k < threads && !sample.empty(); ++k)
    splitters.push_back(sample[sample.size() * k / threads]);
  const std::size_t ranges = splitters.size() + 1;
  const auto rangeOf = [&](const Keyed& k) {
    return static_cast<std::size_t>(
        std::upper_bound(splitters.begin(), splitters.end(), k, KeyBefore) - splitters.begin());
  };

  // counts[p * ranges + r]: the names of part p in range r; then where they go. Each
  // name's range is found once and kept for the spreading.
  std::vector<std::size_t> counts(parts.size() * ranges, 0);
  std::vector<std::vector<std::uint32_t>> rangesOf(parts.size());
  std::atomic<bool> stop{false};
  RunOnThreads(
      static_cast<unsigned>(parts.size()), stop,
      [&](unsigned p) {
        std::vector<std::uint32_t>& of = rangesOf[p];
        of.resize(parts[p].size());
        for (std::size_t i = 0; i < parts[p].size(); ++i) {
          const Keyed& k = parts[p][i];
          if (k.ascii() != ascii) continue;
          of[i] = static_cast<std::uint32_t>(rangeOf(k));
          ++counts[p * ranges + of[i]];
        }
      },
      Unstarted::RunOnCaller);
  ThrowIfCancelled();
  std::vector<std::size_t> starts(ranges + 1, 0);
  std::vector<std::size_t> next(counts.size());
  std::size_t at = 0;
  for (std::size_t r = 0; r < ranges; ++r) {
    starts[r] = at;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      next[p * ranges + r] = at;
      at += counts[p * ranges + r];
    }
  }
  starts[ranges] = at;
  KeyedArray sorted(at);
  RunOnThreads(
      static_cast<unsigned>(parts.size()), stop,
      [&](unsigned p) {
        for (std::size_t i = 0; i < parts[p].size(); ++i) {
          const Keyed& k = parts[p][i];
          if (k.ascii() == ascii) new (&sorted[next[p * ranges + rangesOf[p][i]]++]) Keyed(k);
        }
      },
      Unstarted::RunOnCaller);
  ThrowIfCancelled();
  RunOnThreads(
      static_cast<unsigned>(ranges), stop,
      [&](unsigned r) { SortByKey(sorted.begin() + starts[r], sorted.begin() + starts[r + 1], 0); },
      Unstarted::RunOnCaller);
  return sorted;
}

}  // namespace kerno
