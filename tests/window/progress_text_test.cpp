/*
 * Checks the exact Japanese texts for byte sizes, for the amount of a log read and for the time
 * left. Each test walks a table of inputs and expected strings and streams the input into the
 * failure message, so a failing row can be told from its neighbours.
 */
#include "window/progress_text.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"
#include "window/byte_size.h"

namespace kerno {
namespace {

TEST(ProgressTextTest, SizesInTheUnitsAUserReads) {
  // The rows sit on both sides of each change of unit or decimals: 999 stays in bytes, 1000
  // becomes 1000 / 1024 = 0.98 KB, and 1023 KB moves up to 1.00 MB because it would need four
  // digits.
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 バイト"},
      {999, "999 バイト"},
      {1000, "0.98 KB"},
      {1024, "1.00 KB"},
      {5000, "4.88 KB"},
      {512ull << 10, "512 KB"},
      {1023ull << 10, "1.00 MB"},
      {999ull << 10, "999 KB"},
      {14'800'000, "14.1 MB"},
      {1ull << 30, "1.00 GB"},
      {3'600'000'000ull, "3.35 GB"},
      {999ull << 30, "999 GB"},
      {1ull << 40, "1.00 TB"},
      {UINT64_MAX, "16.0 EB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ByteSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(ProgressTextTest, TheAmountOfALogOfKnownAndOfUnknownSize) {
  // The percentage is cut, not rounded: one byte short of 3,600,000,000 still gives 99%. It stops
  // at 100% when more was read than the total, and a total of 0 drops both total and percentage.
  const struct {
    std::uint64_t read, total;
    const char* text;
  } cases[] = {
      {0, 3'600'000'000ull, "3.35 GB 中 0 バイト を読み込みました（0%）"},
      {1'514'000'000ull, 3'600'000'000ull, "3.35 GB 中 1.41 GB を読み込みました（42%）"},
      {3'599'999'999ull, 3'600'000'000ull, "3.35 GB 中 3.35 GB を読み込みました（99%）"},
      {3'600'000'000ull, 3'600'000'000ull, "3.35 GB 中 3.35 GB を読み込みました（100%）"},
      {5, 4, "4 バイト 中 5 バイト を読み込みました（100%）"},  // a log that grew meanwhile
      {0, 0, "0 バイト を読み込みました"},                      // a pipe
      {1'514'000'000ull, 0, "1.41 GB を読み込みました"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressAmountText(c.read, c.total), QString::fromUtf8(c.text)) << c.read;
}

TEST(ProgressTextTest, TheTimeLeftRoundedUp) {
  // The step grows with the time: 7.1 goes up to 8 seconds, 11 to 15, 61 to 70, and 601 to 11
  // whole minutes. Even 0 reads as one second.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "残り 約 1 秒"},         {0.2, "残り 約 1 秒"},         {7.1, "残り 約 8 秒"},
      {11, "残り 約 15 秒"},       {56, "残り 約 1 分"},          {61, "残り 約 1 分 10 秒"},
      {150, "残り 約 2 分 30 秒"}, {595, "残り 約 10 分"},        {601, "残り 約 11 分"},
      {3599, "残り 約 1 時間"},    {3900, "残り 約 1 時間 5 分"}, {90000, "残り 約 25 時間"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeLeftText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

}  // namespace
}  // namespace kerno
