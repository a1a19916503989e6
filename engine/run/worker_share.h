#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/count/partitioned_counter.h"
#include "engine/count/time_counter.h"

namespace kerno {

// One worker's share of a run's counts: the lines or requests it counted in the logs, the
// names it met, put into the counters of all workers (one counter a list: an analysis's
// contents and hosts, the catalogue's names), and when an analysis's counted lines were
// written, where the run shows it (a share whose kTimed is true counts them into `times`). A run
// derives its own with Count(line, scan).
// A cache line of its own, since its worker writes it on every line: shares that shared one
// would pass it back and forth between the cores.
template <std::size_t kLists>
struct alignas(64) WorkerShare {
  static constexpr std::size_t kListCount = kLists;

  unsigned worker = 0;
  std::array<PartitionedCounter*, kLists> counters{};
  std::uint64_t counted = 0;
  TimeCounter times;  // the counted lines by day and hour, in a share that counts them

  // A saved tally's entries of list `list`.
  void CountSaved(std::size_t list, std::string_view name, std::uint64_t n) {
    counters[list]->Put(worker, name, n);
  }
  void ReserveSaved(std::size_t list, std::size_t names) { counters[list]->Reserve(names); }
  // The end of a block: the names this worker put are handed on.
  void Flush() {
    for (PartitionedCounter* counter : counters) counter->Exchange(worker);
  }
};

}  // namespace kerno
