#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/run_observer.h"

namespace kerno {

// The text of one progress update: the share of the log read (" 42%"), or, when the total is
// not known (a pipe) or has been passed, the bytes read (" 12.3 MiB").
std::string ProgressText(std::uint64_t bytesRead, std::uint64_t bytesTotal);

// A progress line on a terminal: each update overwrites the one before it ("\r 42%"), at most
// once per `interval`, and Finish blanks it so that what follows starts on a clean line. The
// engine calls Progress from its worker threads; a worker never waits for another's update.
class ProgressLine : public RunObserver {
 public:
  explicit ProgressLine(
      int fd, std::chrono::steady_clock::duration interval = std::chrono::milliseconds(250));

  void Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) override;
  bool Cancelled() override { return false; }
  // A line of its own, in the progress line's place; the progress goes on after it.
  void Notice(const std::string& line) override;

  // Blanks the line if anything was shown; later updates are dropped.
  void Finish();

 private:
  void Write(const std::string& text);

  const int fd_;
  const std::chrono::steady_clock::duration interval_;
  std::atomic<std::chrono::steady_clock::rep> nextUpdate_;
  std::mutex lock_;
  std::size_t shownWidth_ = 0;  // guarded by lock_
  bool finished_ = false;       // guarded by lock_
};

}  // namespace kerno
