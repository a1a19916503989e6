/*
 * Adds bytes to an atomic count shared by threads, reports it, then checks for cancellation.
 */
#include "engine/read/read_progress.h"

#include "engine/run_error.h"

namespace kerno {

void ReadProgress::Advance(std::uint64_t bytes) {
  if (observer_ == nullptr) return;
  observer_->Progress(done_ += bytes, total_);
  // Zero bytes get here too, so Advance(0) can poll for a stop.
  if (observer_->Cancelled()) throw RunError(RunError::Kind::Cancelled, "");
}

}  // namespace kerno
