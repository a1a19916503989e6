#pragma once

#include <cstdint>
#include <string>

namespace kerno {

// How a front end follows a long run and stops it. The engine calls both from its worker
// threads, once per block of the log (megabytes apart), so they must be thread-safe and cheap.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // bytesRead of bytesTotal of the log's bytes as stored (compressed bytes for a gzip log).
  virtual void Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) = 0;
  // True stops the run: it throws RunError(Kind::Cancelled) and leaves the report as it was.
  virtual bool Cancelled() = 0;
  // A line for the user while the run goes on: it waits for another run (UTF-8). Called on
  // the run's own thread.
  virtual void Notice(const std::string& /*line*/) {}
};

}  // namespace kerno
