#pragma once

#include <cstdint>

#include "engine/run_observer.h"

namespace kerno {

// Stops a run on SIGINT, SIGTERM or SIGHUP the way the window's cancel button does: the
// engine gives up at its next block and removes its temporary report file, so an interrupted
// run leaves the folder as it was. Progress goes on to `next` when there is one.
class SignalStop : public RunObserver {
 public:
  explicit SignalStop(RunObserver* next);

  void Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) override;
  bool Cancelled() override;

  // The signal that arrived, 0 if none.
  static int Received();
  // Ends the process the way the signal would have, once the run has cleaned up.
  [[noreturn]] static void Reraise(int signal);

 private:
  RunObserver* next_;
};

}  // namespace kerno
