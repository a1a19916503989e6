#pragma once

#include <cstdint>

#include "engine/run_observer.h"

namespace kerno {

// Stops a run on SIGINT, SIGTERM or SIGHUP the way the window's cancel button does: the
// engine gives up at its next check, wherever it is (reading, ranking, writing, waiting for a
// pipe), and removes its temporary report file, so an interrupted run leaves the folder as it
// was. A signal that the process was started with ignored (SIGHUP under nohup) stays ignored.
// Progress goes on to `next` when there is one.
class SignalStop : public RunObserver {
 public:
  explicit SignalStop(RunObserver* next);

  void Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) override;
  bool Cancelled() override;
  void Notice(const std::string& line) override;

  // The signal that arrived, 0 if none.
  static int Received();
  // Hands the signals back to what they did before: once the report is committed nothing is
  // left to clean up, and a signal ends what remains (printing the summary) at once.
  static void Disarm();
  // Ends the process the way the signal would have, once the run has cleaned up.
  [[noreturn]] static void Reraise(int signal);

 private:
  RunObserver* next_;
};

}  // namespace kerno
