#include "engine/count/counter_merge.h"

#include <utility>

#include "engine/count/count_queue.h"

namespace kerno {

void MergeCounts(NameCounter& into, const NameCounter& from) {
  // Room for both at once rather than doubling step by step: exact for counters of
  // different names (the parts of one count), at most one doubling too many otherwise.
  into.Reserve(into.size() + from.size());
  // The walk over `from` fetches its records ahead; `into` is looked up through the queue,
  // which fetches ahead as well.
  CountQueue queue(into);
  from.ForEach([&](std::string_view name, std::uint64_t count) {
    queue.Add(name, NameCounter::Hash(name), count);
  });
  queue.Flush();
}

void MergeCounts(NameCounter& into, NameCounter&& from) {
  if (&into == &from) return MergeCounts(into, static_cast<const NameCounter&>(from));
  if (from.size() > into.size()) std::swap(into, from);
  MergeCounts(into, static_cast<const NameCounter&>(from));
  from = NameCounter();
}

}  // namespace kerno
