#pragma once

#include <atomic>
#include <cstdint>

#include "engine/run_observer.h"

namespace kerno {

// Tells the observer how far the reading has come, and stops the reading when it is cancelled.
// Shared by the threads of one reading.
class ReadProgress {
 public:
  ReadProgress(RunObserver* observer, std::uint64_t total) : observer_(observer), total_(total) {}
  // Adds bytes read; throws RunError(Kind::Cancelled) when the observer asks to stop.
  void Advance(std::uint64_t bytes);

 private:
  RunObserver* observer_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
};

}  // namespace kerno
