#include "window/time_left.h"

#include <cmath>

namespace kerno {

namespace {

// The readings kept: the pace is that of the last four seconds.
constexpr std::chrono::milliseconds kSpan{4000};
// How long readings must run before the pace can be called steady.
constexpr std::chrono::milliseconds kSettle{2000};
// How far the paces of the two halves of the span may differ, as a share of the slower.
constexpr double kSteadyDifference = 0.25;

}  // namespace

void TimeLeftEstimate::Add(std::chrono::milliseconds elapsed, std::uint64_t bytesRead) {
  readings_.push_back({elapsed, bytesRead});
  while (readings_.size() > 2 && elapsed - readings_[1].elapsed >= kSpan) readings_.pop_front();
  if (steady_ || elapsed - readings_.front().elapsed < kSettle) return;
  // The reading nearest the middle of the span splits it into an earlier and a later half.
  const auto middle = readings_.front().elapsed + (elapsed - readings_.front().elapsed) / 2;
  std::size_t split = 0;
  while (split + 1 < readings_.size() && readings_[split + 1].elapsed <= middle) ++split;
  const std::optional<double> earlier = Pace(readings_.front(), readings_[split]);
  const std::optional<double> later = Pace(readings_[split], readings_.back());
  if (!earlier || !later || *earlier <= 0 || *later <= 0) return;
  const double slower = std::min(*earlier, *later);
  steady_ = std::abs(*earlier - *later) <= kSteadyDifference * slower;
}

std::optional<double> TimeLeftEstimate::SecondsLeft(std::uint64_t bytesTotal) const {
  if (!steady_) return std::nullopt;
  const Reading& last = readings_.back();
  if (last.bytesRead >= bytesTotal) return 0.0;
  const std::optional<double> pace = Pace(readings_.front(), last);
  if (!pace || *pace <= 0) return std::nullopt;
  return static_cast<double>(bytesTotal - last.bytesRead) / *pace;
}

std::optional<double> TimeLeftEstimate::Pace(const Reading& from, const Reading& to) {
  if (to.elapsed <= from.elapsed) return std::nullopt;
  const double seconds = std::chrono::duration<double>(to.elapsed - from.elapsed).count();
  const double bytes =
      to.bytesRead >= from.bytesRead ? static_cast<double>(to.bytesRead - from.bytesRead) : 0.0;
  return bytes / seconds;
}

}  // namespace kerno
