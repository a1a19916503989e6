#pragma once

#include <cstddef>

#include "engine/run_observer.h"

namespace kerno {

// The observer of the run on this thread, for the steps deep inside a run (the ranking's sorts
// and walks, the report's writing) that are not handed the run's inputs and must still stop
// soon when the run is cancelled. A run sets it for its length; RunOnThreads hands it on to the
// threads it starts.
class CancelScope {
 public:
  explicit CancelScope(RunObserver* observer);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  // The observer of the run on this thread; null outside a run.
  static RunObserver* Current();

 private:
  RunObserver* previous_;
};

// Throws RunError(Kind::Cancelled) when the observer of the run on this thread asks to stop.
// It costs a call through the observer: a loop asks between steps of about kCancelStride items,
// never for every item.
void ThrowIfCancelled();

// How many names a long loop handles between two ThrowIfCancelled(): some milliseconds' work.
inline constexpr std::size_t kCancelStride = std::size_t{1} << 16;

}  // namespace kerno
