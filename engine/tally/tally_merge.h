#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/run_observer.h"
#include "engine/tally/tally_file.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

// Adds the entries of a saved tally to a run's counts, round by round as its lists are read
// (TallyFile::ReadLists, into `buffer`), on up to `workers` threads, which take the round's
// blocks in turn: count(worker, list, name, n) for each entry, then flush(worker) after each
// block, once nothing more views that block. Before each round, reserve(list, names) tells how
// many distinct names each list may hold by its end (TallyRound::room), all of which the
// result will hold, so that the counters can make room for them at once rather than grow step
// by step. The counts of each list must agree with the tally's total: they add up to it for the
// contents of all contents, and to no more than it for hosts, whose lines without a host key
// count in the total alone; a tally that breaks this, or whose entries are not well-formed,
// throws the read error, and memory or threads that run out throw ThrowTallyShortage, both in
// the tally's message. A stop asked for through the observer throws RunError(Kind::Cancelled)
// before the next block. What was counted before a failure is not to be used.
template <class Reserve, class Count, class Flush>
void AddSavedTally(TallyFile& tally, TallyBuffer& buffer, unsigned workers, RunObserver* observer,
                   const Reserve& reserve, const Count& count, const Flush& flush) {
  const std::size_t lists = tally.head().names.size();
  const unsigned most = std::max(1u, workers);
  // Each thread's sums of each list's counts; an overflow makes the sum unusable.
  std::vector<std::vector<std::uint64_t>> sums(most, std::vector<std::uint64_t>(lists, 0));
  std::vector<char> overflow(most, 0);
  tally.ReadLists(buffer, [&](const TallyRound& round) {
    for (std::size_t list = 0; list < lists; ++list) reserve(list, round.room()[list]);
    const std::vector<TallyRound::Block>& blocks = round.blocks();
    const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(blocks.size(), 1, most));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    RunOnThreads(threads, stop, [&](unsigned worker) {
      std::vector<std::uint64_t>& mine = sums[worker];
      bool over = false;
      for (std::size_t i = next++; i < blocks.size() && !stop; i = next++) {
        if (observer != nullptr && observer->Cancelled())
          throw RunError(RunError::Kind::Cancelled, "");
        const TallyRound::Block& block = blocks[i];
        std::uint64_t& sum = mine[block.list];
        round.ForEachEntry(block, [&](std::string_view name, std::uint64_t n) {
          over |= __builtin_add_overflow(sum, n, &sum);
          count(worker, block.list, name, n);
        });
        flush(worker);
      }
      overflow[worker] |= over;
    });
  });

  if (!TallyCountsNames(tally.head().inputs.kind)) return;
  const std::uint64_t total = tally.head().total;
  for (std::size_t list = 0; list < lists; ++list) {
    std::uint64_t sum = 0;
    bool over = false;
    for (unsigned t = 0; t < most; ++t) {
      over |= overflow[t] != 0;
      over |= __builtin_add_overflow(sum, sums[t][list], &sum);
    }
    const bool exact = tally.head().inputs.kind == TallyKind::AllContents && list == 0;
    if (over || sum > total || (exact && sum != total))
      ThrowTallyReadError(tally.name(), kTallyDamaged);
  }
}

}  // namespace kerno
