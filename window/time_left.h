#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace kerno {

// Estimates the time left to read a log from readings of the bytes read so far. It gives an
// estimate only once the pace is steady: after a few seconds of readings in which the pace of
// the latest half differs little from that of the earlier half. From then on the estimate
// stays, taken from the pace over the last few seconds.
class TimeLeftEstimate {
 public:
  // `bytesRead` after `elapsed` since the work began; readings come in order of time.
  void Add(std::chrono::milliseconds elapsed, std::uint64_t bytesRead);
  // The seconds left until `bytesTotal` have been read; none while the pace is not steady
  // yet, or when nothing has been read for the last few seconds.
  std::optional<double> SecondsLeft(std::uint64_t bytesTotal) const;

 private:
  struct Reading {
    std::chrono::milliseconds elapsed;
    std::uint64_t bytesRead;
  };
  // Bytes a second between two readings; none when no time passed between them.
  static std::optional<double> Pace(const Reading& from, const Reading& to);

  std::deque<Reading> readings_;  // the last kSpan of them
  bool steady_ = false;
};

}  // namespace kerno
