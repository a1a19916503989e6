#include "window/time_left.h"

#include <gtest/gtest.h>

#include <functional>

namespace kerno {
namespace {

using std::chrono::milliseconds;

// Readings every 50 ms, as the progress dialog takes them, of a read whose bytes after a time
// the case gives.
std::optional<double> LeftAfter(int ms, const std::function<std::uint64_t(int)>& bytesAt,
                                std::uint64_t total) {
  TimeLeftEstimate estimate;
  for (int t = 0; t <= ms; t += 50) estimate.Add(milliseconds(t), bytesAt(t));
  return estimate.SecondsLeft(total);
}

TEST(TimeLeftTest, AnEstimateOnlyOnceThePaceIsSteady) {
  const auto steady = [](int ms) { return std::uint64_t(ms) * 1000; };  // 1 MB/s
  EXPECT_FALSE(LeftAfter(0, steady, 100'000'000));
  EXPECT_FALSE(LeftAfter(1500, steady, 100'000'000)) << "too soon to tell";
  const std::optional<double> left = LeftAfter(3000, steady, 100'000'000);
  ASSERT_TRUE(left);
  EXPECT_NEAR(*left, 97.0, 0.5);

  // Nothing read for the first seconds (the log's pages come from a slow disk), then fast.
  const auto late = [](int ms) { return ms < 2000 ? 0 : std::uint64_t(ms - 2000) * 1000; };
  EXPECT_FALSE(LeftAfter(2500, late, 100'000'000));
  // A pace that doubles halfway is not steady.
  const auto speeding = [](int ms) {
    return ms < 1500 ? std::uint64_t(ms) * 1000 : 1'500'000 + std::uint64_t(ms - 1500) * 3000;
  };
  EXPECT_FALSE(LeftAfter(3000, speeding, 100'000'000));
  // It settles later, and the estimate follows the pace of the last seconds.
  const std::optional<double> settled = LeftAfter(8000, speeding, 100'000'000);
  ASSERT_TRUE(settled);
  EXPECT_NEAR(*settled, (100'000'000 - 1'500'000 - 6'500'000 * 3.0) / 3'000'000, 0.5);
}

TEST(TimeLeftTest, OnceSteadyAStallGivesNoEstimateAndTheEndGivesNone) {
  TimeLeftEstimate estimate;
  for (int t = 0; t <= 3000; t += 50) estimate.Add(milliseconds(t), std::uint64_t(t) * 1000);
  ASSERT_TRUE(estimate.SecondsLeft(10'000'000));
  for (int t = 3050; t <= 9000; t += 50) estimate.Add(milliseconds(t), 3'000'000);
  EXPECT_FALSE(estimate.SecondsLeft(10'000'000));
  estimate.Add(milliseconds(9050), 10'000'000);
  EXPECT_EQ(estimate.SecondsLeft(10'000'000), 0.0);
}

}  // namespace
}  // namespace kerno
